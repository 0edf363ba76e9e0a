#ifndef QELMODELROLES_H
#define QELMODELROLES_H

#include <QByteArray>
#include <QHash>
#include <QString>

// The role whose name is a_name among a model's role names, a_fallback when none has it.
inline int qelRoleOfName(const QHash<int, QByteArray> &a_roles, const QString &a_name, int a_fallback)
{
    const QByteArray name = a_name.toUtf8();
    for (auto it = a_roles.cbegin(); it != a_roles.cend(); ++it)
        if (it.value() == name)
            return it.key();
    return a_fallback;
}

// True when a_index names one of a_size rows; front ends pass any number.
inline bool qelInside(int a_index, int a_size) { return a_index >= 0 && a_index < a_size; }

#endif // QELMODELROLES_H
