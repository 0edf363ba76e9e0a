// The parse phase of the real program: arguments -> exact stdout lines and exit status.
// No service is needed: none of these runs begins a task.
#include <gtest/gtest.h>

#include <QStringList>

#include "e2e_run.h"

namespace {

// Runs the real program with argument lists and checks, for each run, the exact stdout lines, the
// exit status and an empty stderr, then checks that no run called the service manager. Expected
// help is built from the title, a notice line and the option lines. The notice text is taken from
// the run itself, so only its position is checked. The table covers valid options, timeout
// clamping, the ping and combination rules, duplicate options and malformed input. A second test
// checks that every help line puts its description at column 24.
const QString kTitle = QStringLiteral("Ostrel Command Line Interface");

// Option lines in the order help prints them. optionHelp uses index 2 for --timeout and 6 for
// --connect, so reordering this list changes those cases. Lines are compared exactly, so the text
// must match the program byte for byte, spelling included.
const QStringList kOptionLines = {
    QStringLiteral(" --ping, -R             Sort servers by ping. Takes up to 10 seconds to process. Use only "
                   "alongside with --serverlist command."),
    QStringLiteral(" --serverlist, -L       Show list of available servers."),
    QStringLiteral(" --timeout, -Q          Set tasks timeout time in milliseconds. Min is 250 msec. Default is "
                   "15000 msec. Any task will be stopped when timer runs out. This command will change delay, "
                   "before tasks will be considered failed."),
    QStringLiteral(" --notable, -N          With this option connection will ignore any updatesin the route tabe, "
                   "related with gateways and etcOnly change will be related with ip on the tun address itself "),
    QStringLiteral(" --stats, -T            Activate statistic display mode. Programm will print connection "
                   "statistic every 1 second."),
    QStringLiteral(" --version, -V          Display app version."),
    QStringLiteral(" --connect, -C          Connect to server. Arguments: ServerID. Use --serverlist to get server "
                   "ids."),
    QStringLiteral(" --disconnect, -D       Disconnect from server."),
};

// Help as printed: the title, the notice line (whatever it says), then the option lines.
QStringList help(const QStringList &a_optionLines)
{
    // "<notice>" is only a marker; withNotice swaps it for whatever the run printed at that index
    // before the comparison.
    return QStringList{kTitle, QStringLiteral("<notice>")} + a_optionLines;
}
QStringList fullHelp() { return help(kOptionLines); }
// Help for one option is the title, the notice, then only that option's line. For example,
// optionHelp(2) is the three lines printed when --timeout gets a value that is not an int.
QStringList optionHelp(int a_index) { return help({kOptionLines.at(a_index)}); }

const QString kPingRule =
    QStringLiteral("Invalid command combinations provided: You need to use --ping command alongside --serverlist.");
const QString kTimeoutAlone = QStringLiteral(
    "Invalid command combinations provided: You can't just use timeout command without any tasks. Any command "
    "that begins a task can be used with --timeout alongside. Example: \"--connect 1 --timeout 20000\" will begin "
    "a task with increased to 20 seconds task timeout.");
const QString kMultiple = QStringLiteral("Invalid commands: Multiple copies of one command encountered");
const QString kVersion = QStringLiteral("Version: 7.7-66");

struct ParseCase {
    QStringList args;
    QStringList out;
    int status;
};

// Works on its own copy of a_lines. Each "<notice>" right after the title is replaced by the line
// at the same index of a_actual, or by an empty string if the run printed fewer lines. With
// kMultiple first, the title sits at index 1, so the notice comes from actual index 2.
QStringList withNotice(QStringList a_lines, const QStringList &a_actual)
{
    // The notice line's text is free; take it from the run wherever the title precedes it.
    for (int i = 0; i + 1 < a_lines.size(); ++i)
        if (a_lines.at(i) == kTitle && a_lines.at(i + 1) == QStringLiteral("<notice>"))
            a_lines[i + 1] = i + 1 < a_actual.size() ? a_actual.at(i + 1) : QString();
    return a_lines;
}

} // namespace

TEST(CliParse, ArgumentsGiveExactLinesAndStatus)
{
    // Each case lists the arguments, the exact stdout and the exit status. Timeouts below 250 are
    // raised to 250, so 10 and -7 both print 250msec. --timeout alone fails with status 1, but it
    // passes next to --version or --notable. Lines follow the order the options were given. A
    // value that does not parse as an int prints that option's help: this covers abc, 1.5, an
    // empty string, another option and 2147483648, which is past the int range. -5 does parse and
    // is reported as an invalid ID with status 0.
    const QList<ParseCase> cases = {
        {{}, fullHelp(), 1},
        {{"--version"}, {kVersion}, 0},
        {{"-V"}, {kVersion}, 0},
        {{"--notable"}, {"Cmd::NoTable: Task notable is set on"}, 0},
        {{"--notable", "--version"}, {"Cmd::NoTable: Task notable is set on", kVersion}, 0},
        {{"--timeout", "5000", "--notable"},
         {"Cmd::Timeout: Task timeout is set to 5000msec.", "Cmd::NoTable: Task notable is set on"},
         0},
        {{"--timeout", "10", "--version"}, {"Cmd::Timeout: Task timeout is set to 250msec.", kVersion}, 0},
        {{"--timeout", "-7", "--version"}, {"Cmd::Timeout: Task timeout is set to 250msec.", kVersion}, 0},
        {{"--version", "--timeout", "500"}, {kVersion, "Cmd::Timeout: Task timeout is set to 500msec."}, 0},
        {{"--timeout", "5000"}, {kTimeoutAlone}, 1},
        {{"-Q"}, optionHelp(2), 1},
        {{"--timeout", "abc"}, optionHelp(2), 1},
        {{"--timeout", "1.5"}, optionHelp(2), 1},
        {{"--timeout", ""}, optionHelp(2), 1},
        {{"--timeout", "--version"}, optionHelp(2), 1},
        {{"--ping"}, {kPingRule}, 1},
        {{"-R", "--stats"}, {kPingRule}, 1},
        {{"-R", "-D"}, {kPingRule}, 1},
        {{"-R", "-C", "1", "-L"}, {kPingRule}, 1},
        {{"--ping", "--version"}, {kPingRule}, 1},
        {{"-C", "1", "-D"}, {"Invalid command combinations provided: connect disconnect"}, 1},
        {{"-C", "1", "-L"}, {"Invalid command combinations provided: connect serverList"}, 1},
        {{"-L", "-D"}, {"Invalid command combinations provided: disconnect serverList"}, 1},
        {{"-C", "1", "--connect", "2"}, QStringList{kMultiple} + fullHelp(), 1},
        {{"-V", "--version"}, QStringList{kMultiple} + fullHelp(), 1},
        {{"-N", "-N"}, QStringList{kMultiple} + fullHelp(), 1},
        {{"--connect=3"}, fullHelp(), 1},
        {{"--connect", "3", "4"}, fullHelp(), 1},
        {{"-X"}, fullHelp(), 1},
        {{"--help"}, fullHelp(), 1},
        {{"-h"}, fullHelp(), 1},
        {{"version"}, fullHelp(), 1},
        {{"-"}, fullHelp(), 1},
        {{"-platform", "offscreen"}, fullHelp(), 1},
        {{"--connect"}, optionHelp(6), 1},
        {{"--connect", "x"}, optionHelp(6), 1},
        {{"--connect", "2147483648"}, optionHelp(6), 1},
        {{"--connect", "-5"}, {"Cmd::Connect: (QVariant(int, -5))", "Cmd::Connect: Invalid server ID"}, 0},
        {{"--connect", "-5", "--version"},
         {"Cmd::Connect: (QVariant(int, -5))", "Cmd::Connect: Invalid server ID", kVersion},
         0},
    };

    // One E2eRun serves every case, so the single systemctlCalls check at the end covers all the
    // runs.
    E2eRun world;
    for (const ParseCase &c : cases) {
        const E2eResult result = world.run(c.args, 20000);
        const QStringList actual = result.outLines();
        const QString label = QStringLiteral("args [%1]").arg(c.args.join(QLatin1Char(' ')));
        // finished is checked separately from the exit code, so a run that did not end is reported
        // under its own argument label.
        EXPECT_TRUE(result.finished) << label.toStdString();
        EXPECT_EQ(result.exitCode, c.status) << label.toStdString();
        // Because withNotice is given the actual lines, only the notice text is free; the line
        // count, order and all other text must match. On failure the output is joined with '|' so
        // that blank lines stay visible.
        EXPECT_EQ(actual, withNotice(c.out, actual))
            << label.toStdString() << "\n got: " << actual.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << label.toStdString() << " stderr: " << result.err.toStdString();
    }
    // Nothing of the parse phase leaves anything for the service manager to do.
    EXPECT_TRUE(world.systemctlCalls().isEmpty());
}

TEST(CliParse, HelpPutsDescriptionsAtColumn24)
{
    E2eRun world;
    const QStringList lines = world.run({}).outLines();
    // Ten lines: the title, the notice and the eight option lines. Columns are checked only from
    // index 2 onward.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_FALSE(lines.at(1).trimmed().isEmpty()) << "the notice line is empty";
    // Each option line has a blank at column 0, a dash at 1 and a blank at 23, and its description
    // starts at 24.
    for (int i = 2; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        EXPECT_EQ(line.at(0), QLatin1Char(' '));
        EXPECT_TRUE(line.at(1) == QLatin1Char('-')) << line.toStdString();
        EXPECT_EQ(line.at(23), QLatin1Char(' ')) << line.toStdString();
        EXPECT_NE(line.at(24), QLatin1Char(' ')) << line.toStdString();
    }
    EXPECT_EQ(world.run({"--connect", "x"}).outLines().value(2),
              QStringLiteral(" --connect, -C") + QString(10, QLatin1Char(' ')) +
                  QStringLiteral("Connect to server. Arguments: ServerID. Use --serverlist to get server ids."));
}
