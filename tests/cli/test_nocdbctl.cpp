// The no-CDB control inside one process: its stored record, delayed and coalesced
// saves, the choices backed by the lists, and the fee requests one network at a time.
// The controller loads its record once per process: the load test comes first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "cliconnectionctl.h"
#include "clictl.h"
#include "nocdbctl.h"
#include "qelcmdnode.h"
#include "qeldatalocal.h"
#include "qelnodewalletdata.h"

namespace {

QJsonObject stored() { return QJsonDocument::fromJson(QelDataLocal::getSetting("NoCdbData").toByteArray()).object(); }

// What the node command sent, as the member names of each message's parameters.
struct NodeRequests {
    NodeRequests()
    {
        QObject::connect(Controler::CliConnectionCtl::instance()->nodeInfoHandler(), &QelCmdAbstract::send, &guard,
                         [this](const QByteArray &a_message) {
                             params << QJsonDocument::fromJson(a_message).object().value("params").toObject();
                         });
    }
    QStringList fees() const
    {
        QStringList out;
        for (const QJsonObject &p : params)
            if (p.contains("get_fee_data"))
                out << p.value("get_fee_data").toString();
        return out;
    }
    QObject guard;
    QList<QJsonObject> params;
};

} // namespace

TEST(NoCdbCtl, LoadsItsRecordAndMissingFieldsAreEmpty)
{
    QelDataLocal::saveSetting("NoCdbData", QByteArray(R"({"active":true})"));
    NoCdbCtl *ctl = NoCdbCtl::instance();
    EXPECT_TRUE(ctl->active());
    EXPECT_TRUE(ctl->serverName().isEmpty());
    EXPECT_TRUE(ctl->serverAddress().isEmpty());
    EXPECT_TRUE(ctl->currentTransactionHash().isEmpty());
    // Loading writes nothing back.
    EXPECT_EQ(QelDataLocal::getSetting("NoCdbData").toByteArray(), QByteArray(R"({"active":true})"));
}

TEST(NoCdbCtl, ChangesCloseTogetherAreWrittenOnceWithAllOfThem)
{
    NoCdbCtl *ctl = NoCdbCtl::instance();
    QSignalSpy activeChanged(ctl, &NoCdbCtl::sigActiveChanged);
    ctl->setActive(true);
    EXPECT_EQ(activeChanged.count(), 0);
    ctl->setServerNameAndAddress("s1.test", "10.0.0.1");
    ctl->setCurrentTransactionHash("0xabc");
    ctl->setCurrentTransactionHash("0xabc");
    // Not yet: the save waits for the changes to settle.
    EXPECT_FALSE(stored().contains("serverName"));

    ASSERT_TRUE(QTest::qWaitFor([] { return stored().contains("serverName"); }, NoCdbCtl::c_saveDelayMs + 3000));
    EXPECT_EQ(stored(), (QJsonObject{{"active", true},
                                     {"serverName", "s1.test"},
                                     {"serverAddress", "10.0.0.1"},
                                     {"currentTransactionHash", "0xabc"}}));
    // Compact JSON, as other readers of the setting expect.
    EXPECT_FALSE(QelDataLocal::getSetting("NoCdbData").toByteArray().contains('\n'));
}

TEST(NoCdbCtl, AChangeStillWaitingIsWrittenWhenTheProgramQuits)
{
    NoCdbCtl *ctl = NoCdbCtl::instance();
    ctl->setCurrentTransactionHash("0xdef");
    EXPECT_NE(stored().value("currentTransactionHash").toString(), QStringLiteral("0xdef"));

    // What the application does on its way out, long before the delayed save is due.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(stored().value("currentTransactionHash").toString(), QStringLiteral("0xdef"));
}

TEST(NoCdbCtl, EmptyChoiceTakesTheListsCurrentValueAndStillAnnounces)
{
    NoCdbCtl *ctl = NoCdbCtl::instance();
    QSignalSpy network(ctl, &NoCdbCtl::sigNetworkChanged);
    ctl->setNetwork("main");
    EXPECT_EQ(ctl->network(), QStringLiteral("main"));
    ctl->setNetwork();
    EXPECT_EQ(ctl->network(), ctl->networkFromModel());
    EXPECT_EQ(network.count(), 2);
    QSignalSpy balance(ctl, &NoCdbCtl::sigBalanceChanged);
    ctl->setBalance("ignored");
    EXPECT_EQ(balance.count(), 1);
}

TEST(NoCdbCtl, FeesAreAskedOneNetworkAtATimeThenTheWalletDataIsComplete)
{
    NoCdbCtl *ctl = NoCdbCtl::instance();
    ctl->initConnections();
    NodeRequests sent;
    QSignalSpy complete(QelNodeWalletData::instance(), &QelNodeWalletData::sigDataUpdated);

    ctl->slotOnWalletDataNetworksList({"n1", "n2", "n3"});
    EXPECT_EQ(sent.fees(), QStringList{"n1"});
    ctl->slotOnCmdNodeFeeData({{"n1", QJsonObject{{"validator_fee", QJsonObject{{"fee_ticker", "T"}}}}}});
    EXPECT_EQ(sent.fees(), (QStringList{"n1", "n2"}));
    // A failed fee of one network moves on; any other error does not.
    emit Controler::CliConnectionCtl::instance()->nodeInfoHandler()->sigNodeError(1, "no \"parseFee\" today");
    EXPECT_EQ(sent.fees(), (QStringList{"n1", "n2", "n3"}));
    emit Controler::CliConnectionCtl::instance()->nodeInfoHandler()->sigNodeError(1, "parseFee");
    EXPECT_EQ(sent.fees().size(), 3);
    EXPECT_EQ(complete.count(), 0);
    ctl->slotOnCmdNodeFeeData({{"n3", QJsonObject{}}});
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(sent.fees().size(), 3);

    ctl->slotOnWalletDataNetworksList({});
    EXPECT_EQ(complete.count(), 2);
}

TEST(NoCdbCtl, ConfirmingTheOverviewAsksForTheTransactionAndReportsTheState)
{
    NoCdbCtl *ctl = NoCdbCtl::instance();
    NodeRequests sent;
    QSignalSpy state(Controler::CliCtl::instance(), &Controler::CliCtl::sigServerConnectionStateChanged);
    ctl->slotOnTrOverviewConfirm();
    EXPECT_TRUE(ctl->active());
    ASSERT_EQ(sent.params.size(), 1);
    EXPECT_TRUE(sent.params.at(0).contains("cond_tx_create"));
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state.at(0).at(0).value<ConnectionState>(), NoCDBConnecting);

    // Reconnecting by an empty history entry sends nothing.
    ctl->slotOnTrOverviewActivated();
    EXPECT_EQ(sent.params.size(), 1);
}
