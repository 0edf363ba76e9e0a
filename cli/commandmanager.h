#ifndef COMMANDMANAGER_H
#define COMMANDMANAGER_H

#include <QList>

#include <memory>
#include <vector>

#include "commandbase.h"

namespace Command {

// Creates every option once, registers it with the parser, and activates the tasks.
// Registration order is also the order of the help text and of activation.
class Manager
{
public:
    static Manager *instance();

    Base *connect() const { return m_connect; }
    Base *disconnect() const { return m_disconnect; }
    Base *ping() const { return m_ping; }
    Base *serverList() const { return m_serverList; }
    Base *timeout() const { return m_timeout; }
    Base *notable() const { return m_notable; }
    Base *stats() const { return m_stats; }
    Base *version() const { return m_version; }
    const QList<Base *> &commands() const { return m_commands; }

    // The first call activates every option in registration order; later calls do nothing.
    void activate();
    bool isActivated() const;

private:
    Manager();
    template <typename T>
    T *add();

    QList<Base *> m_commands;
    std::vector<std::unique_ptr<Base>> m_owned; // the commands of m_commands
    Base *m_ping;
    Base *m_serverList;
    Base *m_timeout;
    Base *m_notable;
    Base *m_stats;
    Base *m_version;
    Base *m_connect;
    Base *m_disconnect;
};

} // namespace Command

#endif // COMMANDMANAGER_H
