// Start-up pieces inside one process: the staged controller runner, and options that
// run in command-line order but activate in registration order.
#include <gtest/gtest.h>

#include <QDebug>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include "commandlineparser.h"
#include "commandmanager.h"
#include "commandserverlist.h"
#include "commandstats.h"
#include "commandtimeout.h"
#include "controler.h"
#include "qellogger.h"
#include "qt_log_capture.h"
#include "terminalctl.h"

namespace {

// Tests start-up pieces inside one process. Stdout is captured by pointing descriptor 1 at a
// temporary file, and the Qt log is captured through QtLogCapture. FakeController appends each
// stage call to a shared list, so the stage order across controllers can be read back. NamedOption
// is a bare command with chosen names, used only to check help line layout. Other tests parse a
// real option list through the CommandLineParser singleton and activate it through
// Command::Manager. The rest check how TerminalCtl joins and flushes its lines, and that it
// mirrors a line to the log only while a QelLogger exists and mirroring was asked for.
class FakeController : public Controler::Base
{
public:
    FakeController(const char *a_name, QStringList *a_calls)
        : m_name(a_name),
          m_calls(a_calls)
    {
    }
    const char *name() const override { return m_name; }
    void ctlInit() override { *m_calls << QStringLiteral("%1.ctl").arg(m_name); }
    void extInit() override { *m_calls << QStringLiteral("%1.ext").arg(m_name); }
    void deInit() override { *m_calls << QStringLiteral("%1.de").arg(m_name); }

private:
    const char *m_name;
    // Not owned: the list belongs to the test and must outlive every call the controller records.
    QStringList *m_calls;
};

// Everything printed on stdout while alive.
class StdoutCapture
{
public:
    // The file is opened first so that handle() is valid. Stdout is flushed before the swap so
    // that earlier buffered output still reaches the real stdout. The original descriptor is kept
    // with dup so that lines() can restore it.
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // What has reached the file so far, without flushing stdout first.
    QByteArray written() const
    {
        // Reads the file through a separate QFile, so it sees only bytes already written. A line
        // still waiting in the stdio buffer would be missing, which is what the flushing test
        // relies on.
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }
    // Flushes, puts the saved descriptor back on stdout and closes the copy, then reads the whole
    // file. Each capture calls this exactly once; tests also call it just to restore stdout before
    // the capture goes away.
    QStringList lines()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        QStringList out = QString::fromUtf8(read.readAll()).split(QLatin1Char('\n'));
        // Drops the empty piece after the final newline, and any blank lines along with it.
        out.removeAll(QString());
        return out;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

class NamedOption : public Command::Base
{
public:
    explicit NamedOption(const QStringList &a_names)
        : m_names(a_names)
    {
    }
    QStringList names() const override { return m_names; }
    QString description() const override { return QStringLiteral("Text."); }
    QList<QMetaType::Type> argumentTypes() const override { return {}; }
    // Only names and description matter to helpLine, so execute and activate do nothing.
    bool execute(const QList<QVariant> &) override { return false; }
    void activate() override {}

private:
    QStringList m_names;
};

} // namespace

TEST(CliStartup, HelpLineStartsDescriptionAtColumn24OrTwoBlanksAfterLongNames)
{
    // The expected line is a blank, the joined names, enough blanks to reach the description
    // column, then the text. For example, "--serverlist, -L" is 16 characters: 1 + 16 + 7 blanks
    // puts "Text." at 24. A 23-character name gets 2 blanks and starts at 26. The 44-character
    // case also gets 2 blanks, at 47.
    const struct {
        QStringList names;
        int descriptionColumn;
    } cases[] = {
        {{"--a", "-A"}, 24},
        {{"--serverlist", "-L"}, 24},
        {{QString(18, QLatin1Char('x')), "-X"}, 24}, // 22 characters joined: the widest aligned
        {{QString(19, QLatin1Char('x')), "-X"}, 26}, // 23: two blanks after the names
        {{QString(40, QLatin1Char('y')), "-Y"}, 47}, // past the 32-character field
    };
    for (const auto &c : cases) {
        const NamedOption option(c.names);
        const QString joined = c.names.join(QStringLiteral(", "));
        const QString expected = QLatin1Char(' ') + joined +
                                 QString(c.descriptionColumn - 1 - joined.size(), QLatin1Char(' ')) +
                                 QStringLiteral("Text.");
        EXPECT_EQ(CommandLineParser::helpLine(&option), expected) << joined.toStdString();
    }
}

TEST(CliStartup, TerminalLineReachesAFileBeforeTheProcessEnds)
{
    // On a pipe or file stdout is fully buffered: a run ended by a signal would lose
    // lines that were only buffered.
    StdoutCapture out;
    TerminalCtl(false) << "Cmd::Stats: "
                       << "Activating...";
    // written() does not flush, so this passes only if TerminalCtl pushed its line to the file
    // itself. The next call just restores stdout.
    EXPECT_EQ(out.written(), QByteArray("Cmd::Stats: Activating...\n"));
    out.lines();
}

TEST(CliStartup, StagesRunOnEveryControllerBeforeTheNext)
{
    QStringList calls;
    FakeController a("CliCtl", &calls), b("CliStateMachine", &calls), c("CliServiceCtl", &calls);
    // Registration order here is a, b, c, and every stage visits them in that order.
    Controler::Base::setControllers({&a, &b, &c});
    QStringList logged;
    {
        QtLogCapture log;
        Controler::Base::exec(Controler::CtlInit);
        Controler::Base::exec(Controler::ExtInit);
        Controler::Base::exec(Controler::DeInit);
        // Stage 3 has no name: the call list and the last log line show that it calls nothing and
        // logs nothing.
        Controler::Base::exec(static_cast<Controler::Stage>(3));
        logged = log.lines;
    }

    EXPECT_EQ(calls, (QStringList{"CliCtl.ctl", "CliStateMachine.ctl", "CliServiceCtl.ctl", "CliCtl.ext",
                                  "CliStateMachine.ext", "CliServiceCtl.ext", "CliCtl.de", "CliStateMachine.de",
                                  "CliServiceCtl.de"}));
    EXPECT_EQ(logged.mid(0, 4),
              (QStringList{"CliCtl init", "CliStateMachine init", "CliServiceCtl init", "CliCtl extInit"}));
    EXPECT_EQ(logged.last(), QStringLiteral("CliServiceCtl deInit"));
    // Three controllers are registered because setControllers was given three.
    EXPECT_EQ(Controler::Base::registeredCount(), 3);
}

TEST(CliStartup, OptionsRunInGivenOrderAndActivateInRegistrationOrder)
{
    Command::Manager *manager = Command::Manager::instance();
    QStringList parsed;
    {
        StdoutCapture out;
        // Parsing runs each option in the order given, so Stats prints before ServerList. -Q 500
        // sets the timeout without a clamp. After this list, isTaskRunning reports true.
        ASSERT_TRUE(CommandLineParser::instance()->parse({"--stats", "--serverlist", "-Q", "500", "--notable"}));
        parsed = out.lines();
    }
    EXPECT_EQ(parsed,
              (QStringList{"Cmd::Stats: Activating...", "Cmd::ServerList: Processing...",
                           "Cmd::Timeout: Task timeout is set to 500msec.", "Cmd::NoTable: Task notable is set on"}));
    EXPECT_TRUE(CommandLineParser::instance()->isTaskRunning());
    EXPECT_EQ(Command::Timeout::value(), 500);
    EXPECT_FALSE(Command::ServerList::pingEnabled());

    QSignalSpy listActivated(manager->serverList(), SIGNAL(sigActivate(bool)));
    QSignalSpy statsActivated(manager->stats(), SIGNAL(sigActivate()));
    QSignalSpy connectActivated(manager->connect(), SIGNAL(sigActivate(unsigned int)));
    EXPECT_FALSE(manager->isActivated());
    QStringList activated;
    {
        StdoutCapture out;
        // activate is called twice, but each signal fires once and no line repeats, so the second
        // call does nothing. ServerList prints before Stats, which follows registration order
        // rather than parse order.
        manager->activate();
        manager->activate();
        activated = out.lines();
    }
    EXPECT_TRUE(manager->isActivated());
    EXPECT_EQ(activated, (QStringList{"Cmd::ServerList: Task activated", "Cmd::Stats: Task activated"}));
    ASSERT_EQ(listActivated.count(), 1);
    // The bool carries false because --ping was not given, matching pingEnabled() above.
    EXPECT_EQ(listActivated.at(0).at(0).toBool(), false);
    EXPECT_EQ(statsActivated.count(), 1);
    EXPECT_EQ(connectActivated.count(), 0) << "an option that was not given must not activate";
}

TEST(CliStartup, TerminalLineJoinsWithoutBlanksOrQuotes)
{
    QStringList lines;
    {
        StdoutCapture out;
        // Pieces are joined with nothing between them: 5 prints as digits, the QString prints
        // without quotes, and the QVariant list prints as "(QVariant(int, 3))".
        TerminalCtl(false) << "a" << 5 << QStringLiteral(" b") << QList<QVariant>{3};
        lines = out.lines();
    }
    EXPECT_EQ(lines, QStringList{"a5 b(QVariant(int, 3))"});
}

TEST(CliStartup, TerminalLinesReachTheLogOnlyWhileTheLoggerExists)
{
    QStringList logged;
    // Writes one TerminalCtl line with the given mirror flag under a fresh log capture. Stdout is
    // captured so the line stays off the console. Returns whether exactly one log entry holds the
    // text, and leaves all entries in logged.
    auto mirrored = [&logged](bool a_mirror) {
        QtLogCapture log;
        {
            StdoutCapture out;
            TerminalCtl(a_mirror) << "Connection state updated: "
                                  << "Connected";
            out.lines();
        }
        logged = log.lines;
        return log.count(QStringLiteral("Connection state updated")) == 1;
    };
    EXPECT_FALSE(mirrored(true)) << "no logger yet: the line goes to stdout only";
    {
        // The logger exists only inside this block, so only the mirrored(true) call here is
        // expected to log.
        QelLogger logger(nullptr, QStringLiteral("CLI"), 10, TypeLogCleaningDate);
        EXPECT_TRUE(mirrored(true));
        // The mirrored entry is the whole joined line in double quotes.
        EXPECT_TRUE(logged.contains(QStringLiteral("\"Connection state updated: Connected\"")));
        EXPECT_FALSE(mirrored(false));
    }
    EXPECT_FALSE(mirrored(true)) << "the logger is gone";
}
