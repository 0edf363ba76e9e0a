#ifndef QELSTATE_H
#define QELSTATE_H

#include <QState>
#include <QString>

// A state that logs its entry, at warning level when asked to stand out.
class QelState : public QState
{
    Q_OBJECT
public:
    QelState(const QString &name, QState *parent = nullptr, bool warning = false);

private:
    QString m_name;
    bool m_warning;
};

#endif // QELSTATE_H
