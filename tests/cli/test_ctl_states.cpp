// The connection state machine's tree, its names and the by-name lookups that wire it.
#include <gtest/gtest.h>

#include <QStateMachine>

#include "clictl.h"
#include "cliservicectl.h"
#include "clistatemachine.h"
#include "states.h"

// The parent indices in the table below point into this list, so its order is part of what is
// tested: index 0 is the top state, and 5 and 8 are the only states with children. Moving a state
// in the list shifts every index after it.
TEST(CtlStates, TreeHasFifteenNamedStatesWithTheirParentsAndInitialChildren)
{
    QStateMachine machine;
    States states(&machine);
    // The static list is read only after States has been built on this machine, so each state's
    // parent can be compared with &machine itself.
    const QList<QelGuiState *> &list = States::getStatesAsList();

    const struct {
        const char *name;
        const char *cased;
        int parent; // index in the list, -1 for the machine
    } expected[] = {
        {"service", "service", -1},
        {"service_init", "serviceInit", 0},
        {"service_disconnected", "serviceDisconnected", 0},
        {"service_starting", "serviceStarting", 0},
        {"service_connecting", "serviceConnecting", 0},
        {"service_connected", "serviceConnected", 0},
        {"service_connected_serversListLoading", "serviceConnectedServersListLoading", 5},
        {"service_connected_serverDisconnected", "serviceConnectedServerDisconnected", 5},
        {"service_connected_serverConnecting", "serviceConnectedServerConnecting", 5},
        {"service_connected_serverConnecting_request", "serviceConnectedServerConnectingRequest", 8},
        {"service_connected_serverConnecting_errorProcessing", "serviceConnectedServerConnectingErrorProcessing", 8},
        {"service_connected_serverConnected", "serviceConnectedServerConnected", 5},
        {"service_connected_serverReconnecting", "serviceConnectedServerReconnecting", 5},
        {"service_connected_serverDisconnecting", "serviceConnectedServerDisconnecting", 5},
        {"service_connected_serverChanging", "serviceConnectedServerChanging", 5},
    };
    // ASSERT rather than EXPECT, so the loop never reads past the list or past the fifteen rows of
    // the table.
    ASSERT_EQ(list.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(list.at(i)->name(), QString(expected[i].name)) << i;
        EXPECT_EQ(list.at(i)->casedName(), QString(expected[i].cased)) << i;
        // A parent of -1 stands for the machine itself; any other value is the QState of the entry
        // at that index. For example, row 9 names 8, so its state must be a child of
        // serviceConnectedServerConnecting's state.
        QObject *parent =
            expected[i].parent < 0 ? static_cast<QObject *>(&machine) : list.at(expected[i].parent)->getState();
        EXPECT_EQ(list.at(i)->getState()->parent(), parent) << expected[i].name;
    }
    // Only the machine and the three states with children are checked for an initial state. In
    // each of the three groups, the first child in the list is the one the state starts in.
    EXPECT_EQ(machine.initialState(), states.service.getState());
    EXPECT_EQ(states.service.getState()->initialState(), states.serviceInit.getState());
    EXPECT_EQ(states.serviceConnected.getState()->initialState(), states.serviceConnectedServersListLoading.getState());
    EXPECT_EQ(states.serviceConnectedServerConnecting.getState()->initialState(),
              states.serviceConnectedServerConnectingRequest.getState());
}

// Each case drops every underscore and upper-cases the character after it. A doubled underscore
// gives one capital, a leading one capitalises the first letter, and a trailing one just
// disappears. A digit after an underscore stays as it is, since "a_1b" gives "a1b".
TEST(CtlStates, CasedNameJoinsPartsAndDropsEveryUnderscore)
{
    const QList<QPair<const char *, QString>> cases{{"a_b", "aB"}, {"a__b", "aB"},     {"_x", "X"},
                                                    {"a_", "a"},   {"plain", "plain"}, {"a_1b", "a1b"}};
    for (const auto &c : cases)
        EXPECT_EQ(QelGuiState(c.first).casedName(), c.second) << c.first;
}

// The lookups take a signature either bare or with the leading code digit that Qt's SIGNAL() and
// SLOT() macros add: "2" for a signal and "1" for a slot.
TEST(CtlStates, MetaHelperFindsSignalsAndSlotsWithOrWithoutTheirCode)
{
    Controler::CliCtl *hub = Controler::CliCtl::instance();
    EXPECT_EQ(MetaHelper::getSignalMetaMethod(hub, "sigConnectionFailed()").name(), QByteArray("sigConnectionFailed"));
    EXPECT_EQ(MetaHelper::getSignalMetaMethod(hub, "2sigConnectionFailed()").name(), QByteArray("sigConnectionFailed"));
    // A signal whose parameter is a custom type is found by its full signature.
    EXPECT_TRUE(MetaHelper::getSignalMetaMethod(hub, "sigServerConnectionStateChanged(ConnectionState)").isValid());
    EXPECT_FALSE(MetaHelper::getSignalMetaMethod(hub, "sigNothing()").isValid());
    // A slot is no signal.
    EXPECT_FALSE(MetaHelper::getSignalMetaMethod(hub, "slotOnServerConnecting()").isValid());
    EXPECT_TRUE(MetaHelper::getSlotMetaMethod(hub, "1slotOnServerConnecting()").isValid());
    // A slot can be looked up on the object or directly on its meta-object.
    EXPECT_TRUE(MetaHelper::getSlotMetaMethod(hub->metaObject(), "slotOnServerConnecting()").isValid());
    EXPECT_FALSE(MetaHelper::getSlotMetaMethod(hub, "slotNothing()").isValid());
}

TEST(CtlStates, TwelveStatesGetTheirEntrySlotByName)
{
    // Only wiring here: the event loop never runs, so the machine never leaves its start.
    Controler::CliServiceCtl::instance()->setCommandRunner([](const char *) { return 0; });
    Controler::CliStateMachine *machine = Controler::CliStateMachine::instance();
    // ctlInit runs before extInit. Of the fifteen states, twelve must end up with an entry slot
    // found by name, so a renamed state or slot changes this count.
    machine->ctlInit();
    machine->extInit();
    EXPECT_EQ(machine->connectedEntrySlots(), 12);
}
