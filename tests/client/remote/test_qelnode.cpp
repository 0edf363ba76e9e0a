// The payment machine's helpers and its return-state storage, without a dashboard.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointer>
#include <QSignalTransition>
#include <QTest>

#include "nodeconnectstatemachine.h"
#include "qelnode.h"
#include "qt_log_capture.h"

namespace {
// Text that is not a JSON array gives an empty array.
QJsonArray orders(const QByteArray &json) { return QJsonDocument::fromJson(json).array(); }

// Spins the event loop until the state is active.
bool waitActive(const QAbstractState *state, int timeoutMs = 2000)
{
    // Polls in 5 ms steps and returns whether the state became active, so callers can assert on
    // the result.
    for (int waited = 0; !state->active() && waited < timeoutMs; waited += 5)
        QTest::qWait(5);
    return state->active();
}

// Counts the transitions leaving `from` that target `to`. This is how the tests detect a
// duplicated or leftover return transition.
int transitionsTo(const QState *from, const QAbstractState *to)
{
    int n = 0;
    for (const QAbstractTransition *t : from->transitions())
        n += (t->targetState() == to);
    return n;
}
} // namespace

TEST(QelNode, DelaysAreThoseOfTheProduct)
{
    // A default-constructed `Delays` and a fresh node's `delays()` both carry these values.
    const QelNode::Delays delays;
    EXPECT_EQ(delays.nodeDetectionRetry, 10000);
    EXPECT_EQ(delays.nodeConnectionRetry, 500);
    EXPECT_EQ(delays.mempoolRequest, 2000);
    EXPECT_EQ(delays.mempoolRetry, 5000);
    EXPECT_EQ(delays.ledgerRetry, 5000);
    EXPECT_EQ(delays.waitingRetry, 500);
    QelNode node;
    EXPECT_EQ(node.delays().mempoolRequest, 2000);
}

TEST(QelNode, CertificateNameOfTheNodeAddress)
{
    // Only the exact lower-case "private" gives the unsuffixed name. Anything else, including ""
    // and "Private", gets `_public`.
    EXPECT_EQ(QelNode::certificateName("private"), "node-addr-ostrel-orlith-cert");
    EXPECT_EQ(QelNode::certificateName("public"), "node-addr-ostrel-orlith-cert_public");
    EXPECT_EQ(QelNode::certificateName(""), "node-addr-ostrel-orlith-cert_public");
    EXPECT_EQ(QelNode::certificateName("Private"), "node-addr-ostrel-orlith-cert_public");
}

TEST(QelNode, OrderFilterKeepsOrdersOfDelegatedKeysInTheirOrder)
{
    // The set includes entries that cannot match: one without `pkey`, one with a numeric `pkey`
    // and one bare string.
    const QJsonArray all = orders(R"([{"pkey":"K2","hash":"a"},{"pkey":"K1","hash":"b"},{"hash":"c"},
                                      {"pkey":7,"hash":"d"},"K1",{"pkey":"K2","hash":"e"}])");
    const struct {
        QStringList keys;
        QStringList hashes;
    } cases[] = {
        {{}, {}}, {{"K9"}, {}}, {{"K1"}, {"b"}}, {{"K2", "K1"}, {"a", "b", "e"}}, {{"K2", "K2"}, {"a", "e"}},
    };
    for (const auto &c : cases) {
        QJsonArray filtered;
        orderListFiltr(all, filtered, c.keys);
        QStringList hashes;
        for (const QJsonValue &order : filtered)
            hashes << order.toObject().value("hash").toString();
        EXPECT_EQ(hashes, c.hashes) << "keys " << c.keys.join(',').toStdString();
    }
    QJsonArray kept = orders(R"([{"pkey":"K0"}])");
    // Filtered orders are appended to what the array already holds: one existing entry plus "b"
    // makes 2.
    orderListFiltr(all, kept, {"K1"});
    EXPECT_EQ(kept.size(), 2) << "appends to what the caller holds";
}

TEST(QelNode, NodeOfTheOrderFromTheNodeDump)
{
    using Row = QMap<QString, QString>;
    const Row a1{{"node address", "A"}, {"ipv4", "10.0.0.1"}, {"port", "8079"}};
    const Row a2{{"node address", "A"}, {"ipv4", "10.0.0.2"}, {"port", "9000"}};
    const Row b{{"node address", "B"}, {"ipv4", "10.0.0.3"}, {"port", "1"}};
    // Only the address matters for the match. Once the first row for "A" is found, its IP is
    // stored even when its port cannot be parsed.
    const Row badPort{{"node address", "A"}, {"ipv4", "10.0.0.4"}, {"port", "80x"}};
    const Row bigPort{{"node address", "A"}, {"ipv4", "10.0.0.5"}, {"port", "70000"}};
    const struct {
        const char *name;
        QList<Row> rows;
        bool found;
        QString ip;
        quint16 port;
    } cases[] = {
        {"first matching row wins", {b, a1, a2}, true, "10.0.0.1", 8079},
        {"no row: earlier values kept", {b}, false, "old", 1234},
        {"empty dump", {}, false, "old", 1234},
        {"port not a number", {badPort, a1}, false, "10.0.0.4", 0},
        {"port beyond 16 bits", {bigPort}, false, "10.0.0.5", 0},
    };
    for (const auto &c : cases) {
        NodeInfo info;
        info.nodeAddress = "A";
        info.ipAddress = "old";
        info.port = 1234;
        EXPECT_EQ(info.serverDataFromList(c.rows), c.found) << c.name;
        EXPECT_EQ(info.ipAddress, c.ip) << c.name;
        EXPECT_EQ(info.port, c.port) << c.name;
    }
}

// The connect machine resumes the interrupted step through a transition that the step's
// own entry replaces; the replaced one is the very transition the machine is executing.
TEST(NodeConnectStateMachine, ResumesTheInterruptedStepAndReplacesItsReturnTransition)
{
    QtLogCapture log;
    NodeConnectStateMachine m;
    // The machine exposes 23 connect states.
    EXPECT_EQ(m.connectStates().size(), 23);
    // The test supplies its own hub transitions: restart to `getNetworks`, and error back to the
    // hub.
    m.initialState->addTransition(&m, &NodeConnectStateMachine::sigRestartWaiting, m.getNetworks);
    m.getNetworks->addTransition(&m, &NodeConnectStateMachine::sigErrorDetected, m.initialState);
    m.start();
    ASSERT_TRUE(waitActive(m.initialState));
    EXPECT_EQ(m.returnState(), nullptr);

    // Entering `getNetworks` records it as the return state and logs the entry.
    emit m.sigRestartWaiting();
    ASSERT_TRUE(m.getNetworks->active());
    EXPECT_EQ(m.returnState(), m.getNetworks);
    EXPECT_TRUE(log.any("Entered \"getNetworks\" state [return-state-storage]"));

    for (int round = 0; round < 3; ++round) {
        // An incorrect id moves the machine to `waitingForCorrectId`, which must own a return
        // transition back to the recorded step.
        emit m.sigGotIncorrectId();
        ASSERT_TRUE(m.waitingForCorrectId->active());
        QPointer<QSignalTransition> back = m.returnTransition();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->sourceState(), m.waitingForCorrectId);

        // Inside the step's entry the transition just taken is detached but still alive:
        // the machine has not finished the step that executes it.
        bool aliveInEntry = false;
        bool detachedInEntry = false;
        // Runs inside `getNetworks`' entry, while the machine is still executing `back`. At that
        // point `back` must be detached from its source yet not freed.
        const QMetaObject::Connection probe = QObject::connect(m.getNetworks, &QState::entered, [&]() {
            aliveInEntry = !back.isNull();
            detachedInEntry = aliveInEntry && back->sourceState() == nullptr;
        });
        emit m.sigConnectionIdReceived();
        QObject::disconnect(probe);
        ASSERT_TRUE(m.getNetworks->active()) << "round " << round;
        EXPECT_TRUE(aliveInEntry) << "the transition was freed inside the step that takes it";
        EXPECT_TRUE(detachedInEntry);
        // Replaced by a new transition back to the same step, and freed only once the
        // machine has left the step that took it.
        ASSERT_TRUE(m.returnTransition());
        // Re-entering the step installs a fresh transition, and exactly one still leads from the
        // waiting state to the step.
        EXPECT_NE(m.returnTransition(), back.data());
        EXPECT_EQ(transitionsTo(m.waitingForCorrectId, m.getNetworks), 1);
        // Flushes deferred deletions, so the replaced transition must be gone by the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(back.isNull()) << "the replaced transition leaks";
    }
    // Each of the three rounds is logged as a re-entry, not a first entry.
    EXPECT_EQ(log.count("Re-entered \"getNetworks\" state [return-state-storage]"), 3);

    // Back at the hub the way back is dropped, the step stays recorded.
    emit m.sigErrorDetected();
    ASSERT_TRUE(m.initialState->active());
    EXPECT_EQ(m.returnTransition(), nullptr);
    EXPECT_EQ(transitionsTo(m.waitingForCorrectId, m.getNetworks), 0);
    EXPECT_EQ(m.returnState(), m.getNetworks);

    // Waiting ends at the hub on an error, and goes on retrying after a failed Connect.
    emit m.sigRestartWaiting();
    emit m.sigGotIncorrectId();
    emit m.sigNodeNotConnected();
    EXPECT_TRUE(m.waitingAndReconnecting->active());
    emit m.sigRestartWaiting();
    EXPECT_TRUE(m.waitingForCorrectId->active());
    emit m.sigErrorDetected();
    EXPECT_TRUE(m.initialState->active());
}
