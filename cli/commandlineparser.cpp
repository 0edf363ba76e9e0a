/*
 * Checks a command line against the registered options and then runs them. Options register under
 * every name in s_commands and once in s_commandsList. parse walks the arguments and maps each
 * name through s_cmdNameToCcField and s_cmdCombinationSets to one bit of a CommandCombination. It
 * then converts the option's arguments and refuses forbidden combinations before executing the
 * options in command-line order. Any failure prints an error or the help, and in that case no
 * option has been executed; s_taskRunning records whether an executed option began a task.
 */
#include "commandlineparser.h"

#include <QHash>
#include <QSet>

#include "terminalctl.h"

using SetField = void (*)(CommandCombination &);

// Keyed by each name of an option, long and short, so both names resolve to the same object.
static QHash<QString, Command::Base *> s_commands;
static QList<Command::Base *> s_commandsList;
// Both names of an option map to one field name; an option with no entry here makes parse fail
// with "Command callback is not found".
static const QHash<QString, QString> s_cmdNameToCcField = {
    {QStringLiteral("--connect"), QStringLiteral("connect")},
    {QStringLiteral("-C"), QStringLiteral("connect")},
    {QStringLiteral("--disconnect"), QStringLiteral("disconnect")},
    {QStringLiteral("-D"), QStringLiteral("disconnect")},
    {QStringLiteral("--ping"), QStringLiteral("ping")},
    {QStringLiteral("-R"), QStringLiteral("ping")},
    {QStringLiteral("--serverlist"), QStringLiteral("serverList")},
    {QStringLiteral("-L"), QStringLiteral("serverList")},
    {QStringLiteral("--timeout"), QStringLiteral("timeout")},
    {QStringLiteral("-Q"), QStringLiteral("timeout")},
    {QStringLiteral("--notable"), QStringLiteral("noTable")},
    {QStringLiteral("-N"), QStringLiteral("noTable")},
    {QStringLiteral("--stats"), QStringLiteral("stats")},
    {QStringLiteral("-T"), QStringLiteral("stats")},
    {QStringLiteral("--version"), QStringLiteral("version")},
    {QStringLiteral("-V"), QStringLiteral("version")},
};
// Each field name sets its own bit; a field name absent here also gives parse a null callback.
static const QHash<QString, SetField> s_cmdCombinationSets = {
    {QStringLiteral("connect"), [](CommandCombination &c) { c.set(CommandCombination::Connect); }},
    {QStringLiteral("disconnect"), [](CommandCombination &c) { c.set(CommandCombination::Disconnect); }},
    {QStringLiteral("ping"), [](CommandCombination &c) { c.set(CommandCombination::Ping); }},
    {QStringLiteral("serverList"), [](CommandCombination &c) { c.set(CommandCombination::ServerList); }},
    {QStringLiteral("timeout"), [](CommandCombination &c) { c.set(CommandCombination::Timeout); }},
    {QStringLiteral("noTable"), [](CommandCombination &c) { c.set(CommandCombination::NoTable); }},
    {QStringLiteral("stats"), [](CommandCombination &c) { c.set(CommandCombination::Stats); }},
    {QStringLiteral("version"), [](CommandCombination &c) { c.set(CommandCombination::Version); }},
};
// Exact bit patterns that parse refuses. Equality is exact, so Connect|Disconnect|Timeout matches
// none of them.
static QList<CommandCombination> s_forbidenCmdCombinations;
// Set by parse when any executed option returns true.
static bool s_taskRunning = false;

static const char *const c_helpTitle = "Ostrel Command Line Interface";
static const char *const c_helpNotice =
    "Copyright (c) Ostrel. VPN client for Linux; the VPN service must be installed.";
// Help layout: names start at column 1 and descriptions at column 24, unless the joined names are
// longer than 22 characters.
static const int c_helpNamesColumn = 1;
static const int c_helpDescriptionColumn = 24;
static const int c_helpMaxAlignedNames = 22;

QString CommandCombination::asString() const
{
    // This fixed order, not bit order, sets the order of the names: Stats is listed before Timeout
    // although its bit is higher.
    static const QList<QPair<Field, const char *>> names = {
        {Connect, "connect"}, {Disconnect, "disconnect"}, {Ping, "ping"},       {ServerList, "serverList"},
        {Stats, "stats"},     {Timeout, "timeout"},       {Version, "version"},
    };
    QStringList set;
    for (const auto &name : names)
        if (has(name.first))
            set << QString::fromLatin1(name.second);
    return set.join(QLatin1Char(' '));
}

CommandLineParser *CommandLineParser::instance()
{
    // Created on first use and never deleted.
    static CommandLineParser *s_instance = new CommandLineParser();
    return s_instance;
}

CommandLineParser::CommandLineParser()
{
    // Only these three exact pairs are refused here; the Ping and Timeout rules are checked inside
    // parse.
    s_forbidenCmdCombinations = {
        CommandCombination{CommandCombination::Connect | CommandCombination::Disconnect},
        CommandCombination{CommandCombination::Connect | CommandCombination::ServerList},
        CommandCombination{CommandCombination::Disconnect | CommandCombination::ServerList},
    };
}

void CommandLineParser::addCommand(Command::Base *a_command)
{
    // A later option that shares a name replaces the earlier one in the lookup, but both stay in
    // the help list.
    for (const QString &name : a_command->names())
        s_commands.insert(name, a_command);
    s_commandsList.append(a_command);
}

bool CommandLineParser::isTaskRunning() const { return s_taskRunning; }

QString CommandLineParser::helpLine(const Command::Base *a_command)
{
    const QString names = a_command->names().join(QStringLiteral(", "));
    // A row of 32 blanks; replace overwrites it from column 1, and the string grows when the names
    // run past its end.
    QString line(32, QLatin1Char(' '));
    line.replace(c_helpNamesColumn, names.size(), names);
    // Example: "--connect, -C" has 13 characters, so its description starts at column 24; names of
    // 23 characters would put it at column 26, after two blanks.
    const int descriptionColumn = names.size() <= c_helpMaxAlignedNames ? c_helpDescriptionColumn : names.size() + 3;
    // left cuts the line to the column and leftJustified pads it back, so the prefix is exactly
    // descriptionColumn characters wide even when the line grew past 32.
    return line.left(descriptionColumn).leftJustified(descriptionColumn, QLatin1Char(' ')) + a_command->description();
}

void CommandLineParser::_printHelp(Command::Base *a_command)
{
    TerminalCtl() << c_helpTitle;
    TerminalCtl() << c_helpNotice;
    // A null a_command prints every option in registration order.
    const QList<Command::Base *> commands = a_command ? QList<Command::Base *>{a_command} : s_commandsList;
    for (const Command::Base *command : commands)
        TerminalCtl() << helpLine(command);
}

// Converts the text of one option argument; false when it does not fit the type.
static bool convertArgument(QMetaType::Type a_type, const QString &a_text, QVariant &a_value)
{
    bool ok = false;
    switch (a_type) {
    case QMetaType::Int:
        // Base 10 only, so "0x10" fails and "010" reads as 10.
        a_value = a_text.toInt(&ok, 10);
        return ok;
    case QMetaType::Double:
        a_value = a_text.toDouble(&ok);
        return ok;
    case QMetaType::QString:
        a_value = a_text;
        // An empty text is refused even though it converts.
        return !a_text.isEmpty();
    // Any other declared type makes the option impossible to give on the command line.
    default:
        return false;
    }
}

bool CommandLineParser::parse(const QStringList &a_args)
{
    // A command line with no arguments prints the full help and is refused.
    if (a_args.isEmpty()) {
        _printHelp();
        return false;
    }

    CommandCombination combination;
    QList<CommandElement> elements;
    QSet<QString> seen;
    int pos = 0;
    while (pos < a_args.size()) {
        const QString &arg = a_args.at(pos);
        // Anything that is not a registered option name, including a stray argument value, ends
        // parsing with the full help.
        if (!arg.startsWith(QLatin1Char('-')) || !s_commands.contains(arg)) {
            _printHelp();
            return false;
        }
        Command::Base *command = s_commands.value(arg);
        // Duplicates are found by long name, so "--connect 1 -C 2" counts as two copies.
        const QString longName = command->names().value(0);
        if (seen.contains(longName)) {
            TerminalCtl() << "Invalid commands: "
                          << "Multiple copies of one command encountered";
            _printHelp();
            return false;
        }
        const SetField setField = s_cmdCombinationSets.value(s_cmdNameToCcField.value(arg), nullptr);
        if (!setField) {
            TerminalCtl() << "Invalid commands: "
                          << "Command callback is not found: " << arg;
            _printHelp();
            return false;
        }
        setField(combination);

        CommandElement element{command, {}};
        // Each declared type takes the next argument: for "--connect 1", pos moves onto the 1, and
        // the ++pos at the end of the loop moves past it.
        for (QMetaType::Type type : command->argumentTypes()) {
            ++pos;
            QVariant value;
            // A missing or unconvertible argument prints only this option's help.
            if (pos >= a_args.size() || !convertArgument(type, a_args.at(pos), value)) {
                _printHelp(command);
                return false;
            }
            element.args.append(value);
        }
        elements.append(element);
        seen.insert(longName);
        ++pos;
    }

    // Checked only after the whole line is read, so no option has run yet.
    for (const CommandCombination &forbidden : qAsConst(s_forbidenCmdCombinations)) {
        if (combination == forbidden) {
            TerminalCtl() << "Invalid command combinations provided: " << forbidden.asString();
            return false;
        }
    }
    // Masking to the low byte drops NoTable, Stats and Version, which play no part in the Ping
    // rule.
    const quint16 low = combination.value & 0xFF;
    // Ping needs ServerList and refuses Connect or Disconnect: "--ping -L" passes, while "--ping"
    // alone and "--ping -L -C 1" fail.
    if ((low & CommandCombination::Ping) && (!(low & CommandCombination::ServerList) ||
                                             (low & (CommandCombination::Connect | CommandCombination::Disconnect)))) {
        TerminalCtl() << "Invalid command combinations provided: "
                      << "You need to use --ping command alongside --serverlist.";
        return false;
    }
    // Only a lone Timeout is refused; --timeout together with just --notable still passes.
    if (combination.value == CommandCombination::Timeout) {
        TerminalCtl() << "Invalid command combinations provided: "
                      << "You can't just use timeout command without any tasks. Any command that begins a task "
                         "can be used with --timeout alongside. Example: \"--connect 1 --timeout 20000\" will "
                         "begin a task with increased to 20 seconds task timeout.";
        return false;
    }

    // Runs in command-line order, so for "--connect 1 --timeout 20000" Connect executes before the
    // time-out changes.
    for (const CommandElement &element : qAsConst(elements))
        if (element.command->execute(element.args))
            s_taskRunning = true;
    // True even when no option began a task; isTaskRunning tells the two cases apart.
    return true;
}
