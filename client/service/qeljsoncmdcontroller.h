#ifndef QELJSONCMDCONTROLLER_H
#define QELJSONCMDCONTROLLER_H

#include <QByteArray>
#include <QObject>
#include <QVector>

#include "qelcmdabstract.h"

// Dispatcher of the service link: parses each complete incoming message and hands its
// body to the command object registered for its command number. Every message a
// registered command sends passes out through sendQelCmd. Command objects are not owned.
class QelJsonCmdController : public QObject
{
    Q_OBJECT
public:
    explicit QelJsonCmdController(QObject *a_parent = nullptr);

    // Registers a_cmd unless an object for the same number is already registered (the
    // first one stays).
    void addNewHandler(QelCmdAbstract *a_cmd);
    QelCmdAbstract *findHandler(QelJsonCmdType a_cmd) const;
    void handleCmd(const QByteArray &a_message);

signals:
    void sendQelCmd(QByteArray ba);

private:
    QVector<QelCmdAbstract *> m_handlers;
};

#endif // QELJSONCMDCONTROLLER_H
