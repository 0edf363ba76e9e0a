#ifndef COMMANDLINEPARSER_H
#define COMMANDLINEPARSER_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "commandbase.h"

// The set of options given on one command line, one bit per option.
struct CommandCombination {
    enum Field : quint16 {
        Connect = 0x001,
        Disconnect = 0x002,
        Ping = 0x004,
        ServerList = 0x040,
        Timeout = 0x080,
        NoTable = 0x100,
        Stats = 0x200,
        Version = 0x400
    };

    quint16 value = 0;

    bool has(Field a_field) const { return (value & a_field) != 0; }
    void set(Field a_field) { value |= a_field; }
    // Names of the set fields joined by blanks (noTable is never named).
    QString asString() const;
    bool operator==(const CommandCombination &a_other) const { return value == a_other.value; }
};

// One accepted option occurrence with its converted arguments.
struct CommandElement {
    Command::Base *command = nullptr;
    QList<QVariant> args;
};

// Checks the command line against the options and their combination rules, prints the
// help or the error, and runs the options in the order they were given.
class CommandLineParser
{
public:
    static CommandLineParser *instance();

    void addCommand(Command::Base *a_command);
    // True when the line is accepted and every option has been executed.
    bool parse(const QStringList &a_args);
    bool isTaskRunning() const;
    // Help of one option, or of every option when a_command is null.
    void _printHelp(Command::Base *a_command = nullptr);

    // The help line of one option: names from column 1, description from column 24.
    static QString helpLine(const Command::Base *a_command);

private:
    CommandLineParser();
};

#endif // COMMANDLINEPARSER_H
