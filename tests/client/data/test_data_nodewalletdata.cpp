// The node's wallet data: parsing the wallets object into nested records and flat
// lists, fees per network and the cleaning of the wallets list by fee token.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include "qt_log_capture.h"
#include "nodehelpers/node_test_print.h"
#include "qelnodewalletdata.h"

namespace {

// Invalid JSON text or a top-level array yields an empty object, so the malformed cases below
// still reach setWalletsData.
QJsonObject json(const char *a_text) { return QJsonDocument::fromJson(a_text).object(); }

// Flattens walletTokenList into "network:wallet:token:balance" strings in the list's own order, so
// a whole list is checked in one comparison.
QStringList walletRows(const QelNodeWalletData &a_data)
{
    QStringList rows;
    for (const auto &row : a_data.walletTokenList())
        rows << QStringLiteral("%1:%2:%3:%4").arg(row.network, row.wallet, row.token, row.balance);
    return rows;
}

// Same string form for tokenBalanceList; right after parsing, the cases expect it to match
// walletRows exactly.
QStringList tokenRows(const QelNodeWalletData &a_data)
{
    QStringList rows;
    for (const auto &row : a_data.tokenBalanceList())
        rows << QStringLiteral("%1:%2:%3:%4").arg(row.network, row.wallet, row.token, row.balance);
    return rows;
}

// Shared input: wallet "b" comes before "a" in the text, wallet "a" has a second network with a
// numeric address and an empty token list, and b's token carries a quarnel member.
const char *const s_twoWallets = R"({
    "b": [{"network": "net1", "address": "addrB", "tokens": [{"tokenName": "KEL", "balance": "3", "quarnel": "3000"}]}],
    "a": [{"network": "net1", "address": "addrA1", "tokens": [{"tokenName": "KEL", "balance": "1"},
                                                              {"tokenName": "CELL", "balance": "2"}]},
          {"network": "net2", "address": 7, "tokens": []}]
})";

} // namespace

TEST(NodeWalletData, ParseTable)
{
    struct Case {
        const char *name;
        const char *input;
        QStringList networks;
        QStringList rows; // the same in both flat lists
    };
    // In the second case the rows follow wallet key order, a before b, and net2 is listed as a
    // network though it adds no rows. In the last case "w" is a string and "v" holds a number and
    // an object whose network is numeric and whose tokens is an object; the expected result is a
    // single empty network name and no rows.
    const Case cases[] = {
        {"empty object", "{}", {}, {}},
        {"wallets in key order, networks once, empty token list keeps its network",
         s_twoWallets,
         {"net1", "net2"},
         {"net1:a:KEL:1", "net1:a:CELL:2", "net1:b:KEL:3"}},
        {"token named 0 is skipped, token without name is kept",
         R"({"w": [{"network": "n", "tokens": [{"tokenName": "0", "balance": "9"}, {"balance": "4"}]}]})",
         {"n"},
         {"n:w::4"}},
        {"malformed values give fewer or emptier records",
         R"({"w": "x", "v": [5, {"network": 1, "tokens": {"tokenName": "A"}}]})",
         {""},
         {}},
    };
    for (const Case &c : cases) {
        QelNodeWalletData data;
        QSignalSpy networks(&data, &QelNodeWalletData::sigNetworksList);
        QSignalSpy updated(&data, &QelNodeWalletData::sigDataUpdated);
        data.setWalletsData(json(c.input));
        // ASSERT rather than EXPECT, because the next line reads the first emission and would go
        // out of range if the signal never fired.
        ASSERT_EQ(networks.count(), 1) << c.name;
        // The first argument of the signal carries the same list that networkList returns
        // afterwards.
        EXPECT_EQ(networks.at(0).at(0).toStringList(), c.networks) << c.name;
        EXPECT_EQ(updated.count(), 1) << c.name;
        EXPECT_EQ(data.networkList(), c.networks) << c.name;
        EXPECT_EQ(walletRows(data), c.rows) << c.name;
        EXPECT_EQ(tokenRows(data), c.rows) << c.name;
    }
}

// The debug print is expected to run inside setWalletsData as three headed sections; wallet lines
// omit the balance, and token lines include it.
TEST(NodeWalletData, DebugPrintListsNetworksWalletRowsAndBalances)
{
    const QString heading = QStringLiteral("\"QelNodeWalletData::_printWalletsData\" ");
    struct Case {
        const char *input;
        QStringList lines;
    };
    const Case cases[] = {
        {"{}", {heading + "networks", heading + "wallets", heading + "tokens"}},
        {s_twoWallets,
         {heading + "networks", "\"net1\"", "\"net2\"", heading + "wallets", "\"net1:a:KEL\"", "\"net1:a:CELL\"",
          "\"net1:b:KEL\"", heading + "tokens", "\"net1:a:KEL:1\"", "\"net1:a:CELL:2\"", "\"net1:b:KEL:3\""}},
    };
    for (const Case &c : cases) {
        QelNodeWalletData data;
        // The capture is created before parsing so the print made during setWalletsData is
        // recorded.
        QtLogCapture log;
        data.setWalletsData(json(c.input));
        EXPECT_EQ(log.lines, c.lines) << c.input;
    }
}

TEST(NodeWalletData, NestedRecordsKeepTextsAsReceived)
{
    QelNodeWalletData data;
    data.setWalletsData(json(s_twoWallets));
    ASSERT_EQ(data.wallets().size(), 2);
    const auto &a = data.wallets().at(0);
    EXPECT_EQ(a.name, "a");
    ASSERT_EQ(a.networks.size(), 2);
    EXPECT_EQ(a.networks.at(0).address, "addrA1");
    // A numeric address becomes empty text, not the number turned into a string.
    EXPECT_EQ(a.networks.at(1).address, "") << "a number is no address";
    // The fee stays empty until setNetworkFee writes it.
    EXPECT_TRUE(a.networks.at(0).fee.isEmpty());
    // Index 1 is wallet "b" because records follow key order, not the order of the text.
    EXPECT_EQ(data.wallets().at(1).networks.at(0).tokens.at(0).quarnel, "3000");

    // the service has also spelled the smallest-unit member differently
    data.setWalletsData(json(R"({"w": [{"network": "n", "tokens": [{"tokenName": "T", "vedirez": "77"}]}]})"));
    // The alternate member name fills the same quarnel field.
    EXPECT_EQ(data.wallets().at(0).networks.at(0).tokens.at(0).quarnel, "77");
}

TEST(NodeWalletData, FeeTokenLimitsTheWalletsListOnly)
{
    QelNodeWalletData data;
    data.setWalletsData(json(s_twoWallets));

    // A network that is not in the data adds no entry to the fee map.
    data.setNetworkFee("absent", "1", "KEL");
    EXPECT_TRUE(data.networkFeeMap().isEmpty());

    // Created after parsing, so this spy counts only emissions caused by the fee calls below.
    QSignalSpy networks(&data, &QelNodeWalletData::sigNetworksList);
    data.setNetworkFee("net1", "", "KEL");
    emit data.sigDataUpdated();
    EXPECT_EQ(walletRows(data).size(), 3) << "an empty fee removes nothing";

    data.setNetworkFee("net1", "0.1", "CELL");
    EXPECT_EQ(walletRows(data).size(), 3) << "the setter itself cleans nothing";
    emit data.sigDataUpdated();
    // With CELL as net1's fee token, only net1 rows whose token is CELL stay; tokenBalanceList
    // keeps all three rows.
    EXPECT_EQ(walletRows(data), QStringList({"net1:a:CELL:2"}));
    EXPECT_EQ(tokenRows(data).size(), 3);
    ASSERT_EQ(data.networkFeeMap().size(), 1);
    EXPECT_EQ(data.networkFeeMap().value("net1").feeToken, "CELL");
    EXPECT_EQ(data.networkFeeMap().value("net1").fee, "0.1");
    // The fee is also copied into the nested record of wallet b's net1 network.
    EXPECT_EQ(data.wallets().at(1).networks.at(0).fee, "0.1");
    EXPECT_EQ(networks.count(), 0);

    data.setWalletsData(json(s_twoWallets));
    // Parsing new data clears both the fee map and the fees in the records, so all three wallet
    // rows return.
    EXPECT_TRUE(data.networkFeeMap().isEmpty()) << "new wallet data drops the fees";
    EXPECT_TRUE(data.wallets().at(0).networks.at(0).fee.isEmpty());
    EXPECT_EQ(walletRows(data).size(), 3);
}

TEST(NodeWalletData, CurrentNumbersAnnounceChangesAndSurviveNewData)
{
    QelNodeWalletData data;
    QSignalSpy token(&data, &QelNodeWalletData::sigCurrentTokenChanged);
    QSignalSpy wallet(&data, &QelNodeWalletData::sigCurrentWalletChanged);
    QSignalSpy network(&data, &QelNodeWalletData::sigCurrentNetworkChanged);
    EXPECT_EQ(data.currentToken(), -1);
    // Setting the same value twice emits once, and setting the wallet to -1, its starting value,
    // emits nothing.
    data.setCurrentToken(3);
    data.setCurrentToken(3);
    data.setCurrentWallet(-1);
    data.setCurrentNetwork(7);
    EXPECT_EQ(token.count(), 1);
    EXPECT_EQ(wallet.count(), 0);
    EXPECT_EQ(network.count(), 1);
    data.setWalletsData(json("{}"));
    // setWalletsData leaves the current numbers as they were.
    EXPECT_EQ(data.currentToken(), 3);
    EXPECT_EQ(data.currentNetwork(), 7);
    // The write through the property system returns true and emits the wallet signal like the
    // setter.
    EXPECT_EQ(data.setProperty("currentWallet", 2), true);
    EXPECT_EQ(wallet.count(), 1);
}

TEST(NodeWalletData, InstanceIsOneObject)
{
    EXPECT_EQ(QelNodeWalletData::instance(), QelNodeWalletData::instance());
    // An array of plain numbers is expected to leave the networks of the shared instance empty.
    QelNodeWalletData::instance()->setOrderListData(QJsonArray{1, 2});
    EXPECT_TRUE(QelNodeWalletData::instance()->networkList().isEmpty());
}
