#ifndef TASKHANDLERBASE_H
#define TASKHANDLERBASE_H

#include <QMap>
#include <QObject>
#include <QString>

#include "clictl.h"

namespace TaskHandler {

// Names of the connection states as the handlers print them.
extern const QMap<ConnectionState, QString> s_connStateNames;
// The state's name, or "Unknown [n]" for a value without one.
QString connStateName(ConnectionState a_state);

// Base of the task handlers. A handler learns everything through signals that are
// wired by name: attachCommand connects each "sigX" signal of a source to the
// handler's "slotX" slot of exactly the same parameters.
class Base : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isFinished() const { return false; }
    // Returns the number of connections made.
    int attachCommand(QObject *a_source);

signals:
    void sigFinished();

protected:
    // One terminal line: a_prefix followed directly by a_text.
    static void print(const char *a_prefix, const QString &a_text);
};

} // namespace TaskHandler

#endif // TASKHANDLERBASE_H
