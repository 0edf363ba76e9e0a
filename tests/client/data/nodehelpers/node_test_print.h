// Readable failure messages for Qt texts in the no-CDB tests.
#ifndef NODE_TEST_PRINT_H
#define NODE_TEST_PRINT_H

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &a_text, std::ostream *a_out) { *a_out << '"' << a_text.toStdString() << '"'; }

inline void PrintTo(const QStringList &a_list, std::ostream *a_out)
{
    *a_out << '{';
    for (int i = 0; i < a_list.size(); ++i) {
        if (i)
            *a_out << ", ";
        PrintTo(a_list.at(i), a_out);
    }
    *a_out << '}';
}

#endif // NODE_TEST_PRINT_H
