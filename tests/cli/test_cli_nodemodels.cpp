// The no-CDB list models: the order list with its unit and range filter, the selection
// lists over the node's wallet data with their generic filter proxy, and the fixed
// payment overview.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>

#include "../client/data/nodehelpers/node_test_print.h"
#include "../client/data/nodehelpers/node_model_tester.h"
#include "qelnodewalletdata.h"
#include "qelqmlmodelnode.h"
#include "qelqmlmodelnodenetworkslist.h"
#include "qelqmlmodelnodeorderlist.h"
#include "qelqmlmodelnodeproxybase.h"
#include "qelqmlmodelnodetokenslist.h"
#include "qelqmlmodelnodetransactionoverview.h"
#include "qelqmlmodelnodeunitslist.h"
#include "qelqmlmodelnodewalletslist.h"
#include "qelqmlmodelorderlistproxymodel.h"

namespace {

using namespace QelQmlModelNode;

// Builds one order element with every field the list checks. The defaults give a SECOND-priced
// order on node n1 whose location is "loc-" plus the hash, so rows can be told apart by hash or by
// location. The price text "5 (0.5 KEL)" has a part in parentheses that RowDataByRole expects back
// as the short price.
QJsonObject order(const QString &a_hash, const QString &a_units, const QString &a_priceUnit = "SECOND",
                  const QString &a_node = "n1")
{
    return QJsonObject{{"hash", a_hash},
                       {"node_location", "loc-" + a_hash},
                       {"price", "5 (0.5 KEL)"},
                       {"price_unit", a_priceUnit},
                       {"units", a_units},
                       {"node_addr", a_node},
                       {"srv_uid", "0x0000000000000001"}};
}

// Reads one role down column 0 of every row and turns each value into a string. An invalid
// QVariant therefore becomes "", so an empty entry in the result may mean an empty value or no
// data at all.
QStringList column(const QAbstractItemModel &a_model, int a_role)
{
    QStringList out;
    for (int row = 0; row < a_model.rowCount(); ++row)
        out << a_model.data(a_model.index(row, 0), a_role).toString();
    return out;
}

// Two wallets: w1 holds tokens on two networks and w2 holds one. The selection lists flatten this
// to two networks and four token rows, in the order w1/net1 KEL, w1/net1 CELL, w1/net2 KEL,
// w2/net1 KEL.
const char *const s_wallets = R"({
    "w1": [{"network": "net1", "tokens": [{"tokenName": "KEL", "balance": "1.5"}, {"tokenName": "CELL", "balance": "7"}]},
           {"network": "net2", "tokens": [{"tokenName": "KEL", "balance": "2"}]}],
    "w2": [{"network": "net1", "tokens": [{"tokenName": "KEL", "balance": "9"}]}]
})";

// Stores the shared wallet data first and only then refreshes the three singleton lists built from
// it; the lists show the new rows only after their refresh.
void loadWallets()
{
    QelNodeWalletData::instance()->setWalletsData(QJsonDocument::fromJson(s_wallets).object());
    QelQmlModelNodeNetworksList::instance()->refresh();
    QelQmlModelNodeWalletsList::instance()->refresh();
    QelQmlModelNodeTokensList::instance()->refresh();
}

// The order list is a process-wide singleton, so SetUp empties it and resets its display unit
// before each test. Otherwise rows, the selection and the unit left by an earlier test would
// change the counts and signals seen here.
class NodeOrderListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list->slotSetData(QJsonArray());
        list->setDisplayUnit(QString(), 1);
    }
    QelQmlModelNodeOrderList *list = QelQmlModelNodeOrderList::instance();
};

} // namespace

// Empty units are kept but "0" is dropped. A missing price unit, location or srv_uid drops the
// order, and so does any srv_uid other than the one in order().
TEST_F(NodeOrderListTest, KeepsOnlyOrdersOfTheVpnServiceWithAnAmountAndUnit)
{
    struct Case {
        const char *name;
        QJsonObject element;
        bool kept;
    };
    QJsonObject noLocation = order("a", "5");
    noLocation.remove("node_location");
    QJsonObject noUid = order("a", "5");
    noUid.remove("srv_uid");
    QJsonObject otherUid = order("a", "5");
    otherUid.insert("srv_uid", "0x0000000000000002");
    const Case cases[] = {
        {"complete", order("a", "5"), true},    {"empty units", order("a", ""), true},
        {"zero units", order("a", "0"), false}, {"no price unit", order("a", "5", ""), false},
        {"no location", noLocation, false},     {"no service id", noUid, false},
        {"other service", otherUid, false},
    };
    for (const Case &c : cases) {
        // The trailing 5 is not an object; a count of 1 for kept cases shows that such entries are
        // skipped and do not become rows.
        list->slotSetData(QJsonArray{c.element, 5});
        EXPECT_EQ(list->rowCount(), c.kept ? 1 : 0) << c.name;
    }
}

TEST_F(NodeOrderListTest, RowDataByRole)
{
    NodeModelTester tester(list);
    QJsonObject plain = order("b", "1200", "MINUTE", "n2");
    plain.insert("price", "7");
    list->slotSetData(QJsonArray{order("a", "60"), plain});
    ASSERT_EQ(list->rowCount(), 2);
    // The order list reports 14 columns and shares its role map, nodeFieldsMap, with the other
    // node models.
    EXPECT_EQ(list->columnCount(), 14);
    EXPECT_EQ(list->roleNames(), nodeFieldsMap);
    EXPECT_EQ(list->roleNames().value(UnitsValueRole), "units_value");

    struct Case {
        int role;
        QStringList values;
    };
    // PriceShortRole is the text inside the parentheses, so "5 (0.5 KEL)" gives "0.5 KEL" and a
    // plain "7" gives "". ServerRole repeats the location, and IpAddressRole stays empty until
    // node addresses arrive.
    const Case cases[] = {
        {LocationRole, {"loc-a", "loc-b"}}, {NodeAddrRole, {"n1", "n2"}},
        {PriceRole, {"5 (0.5 KEL)", "7"}},  {PriceShortRole, {"0.5 KEL", ""}},
        {UnitsRole, {"SECOND", "MINUTE"}},  {UnitsValueRole, {"60", "1200"}},
        {ServerRole, {"loc-a", "loc-b"}},   {HashRole, {"a", "b"}},
        {IpAddressRole, {"", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(column(*list, c.role), c.values) << c.role;
    // Roles used by the selection lists, and the unknown role 256, give no data on an order row; a
    // row past the end gives none for any role.
    for (int role : {int(NameRole), int(ValueRole), int(MiscRole), int(NetworkRole), int(WalletRole), 256})
        EXPECT_FALSE(list->data(list->index(0), role).isValid()) << role;
    EXPECT_FALSE(list->data(list->index(2), LocationRole).isValid());
    EXPECT_EQ(list->indexOf("loc-b"), 1);
    EXPECT_EQ(list->indexOf("loc-c"), -1);
    EXPECT_EQ(list->length(), 2);
    // scopedPrice returns the first parenthesized text: "1 (a) (b)" gives "a", and empty
    // parentheses give "".
    EXPECT_EQ(NodeOrderList::scopedPrice("1 (a) (b)"), "a");
    EXPECT_EQ(NodeOrderList::scopedPrice("1 ()"), "");
    EXPECT_EQ(tester.failures(), QStringList());
}

// With net2 selected from the loaded wallets, one load sends a single sigRequestNodeIPs carrying
// the network name and each node address once, in first-seen order (n1, n2). Order d has zero
// units, so it is dropped and n3 is never asked for.
TEST_F(NodeOrderListTest, AsksOnceForTheAddressOfEveryNode)
{
    loadWallets();
    QelQmlModelNodeNetworksList::instance()->setCurrentIndex(1);
    QSignalSpy request(list, &QelQmlModelNodeOrderList::sigRequestNodeIPs);
    QSignalSpy loaded(list, &QelQmlModelNodeOrderList::sigOrderListLoaded);

    list->slotSetData(QJsonArray{order("a", "1", "SECOND", "n1"), order("b", "1", "SECOND", "n2"),
                                 order("c", "1", "SECOND", "n1"), order("d", "0", "SECOND", "n3")});
    ASSERT_EQ(request.count(), 1);
    EXPECT_EQ(request.at(0).at(0).toString(), "net2");
    EXPECT_EQ(request.at(0).at(1).toJsonArray(), (QJsonArray{"n1", "n2"}));
    EXPECT_EQ(loaded.count(), 1);

    // Passing false to setOrderListData suppresses sigOrderListLoaded.
    list->setOrderListData(QJsonArray{order("a", "1")}, false);
    EXPECT_EQ(loaded.count(), 1) << "loaded only when the caller says so";

    request.clear();
    // After an empty load the selection goes back to -1 and no address request is sent, since
    // there are no nodes, but the load is still announced.
    list->setCurrentIndex(0);
    list->slotSetData(QJsonArray());
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(request.count(), 0);
    EXPECT_EQ(loaded.count(), 2);
    // Clears the shared network selection so that later tests see no network.
    QelQmlModelNodeNetworksList::instance()->setCurrentIndex(-1);
}

// The list remembers the hash of the selected order, not its row, and looks for it again after
// each reload.
TEST_F(NodeOrderListTest, ReloadSelectsTheSameOrderAgain)
{
    QSignalSpy changed(list, &QelQmlModelNodeOrderList::sigCurrentIndexChanged);
    QSignalSpy selected(list, &QelQmlModelNodeOrderList::sigOrderSelected);
    auto load = [&](const QStringList &a_hashes) {
        QJsonArray array;
        for (const QString &hash : a_hashes)
            array.append(order(hash, "1"));
        changed.clear();
        selected.clear();
        list->slotSetData(array);
    };

    load({"A", "B", "C"});
    list->setCurrentIndex(1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "B");

    struct Step {
        QStringList reload;
        int current;
        bool announced;
    };
    // B starts at row 1. Loading C,B keeps it at row 1, so nothing is signalled. B,C moves it to
    // row 0, which is announced. C alone loses it, giving -1 with no sigOrderSelected. X,C keeps
    // -1 silently. X,B finds B again at row 1, because the hash survived the reloads in which B
    // was absent.
    const Step steps[] = {
        {{"C", "B"}, 1, false}, // same row number: nothing to announce
        {{"B", "C"}, 0, true},   {{"C"}, -1, true}, // B waits for a later reload
        {{"X", "C"}, -1, false}, {{"X", "B"}, 1, true},
    };
    for (const Step &s : steps) {
        load(s.reload);
        EXPECT_EQ(list->currentIndex(), s.current) << s.reload.join(",").toStdString();
        EXPECT_EQ(changed.count(), s.announced ? 1 : 0) << s.reload.join(",").toStdString();
        EXPECT_EQ(selected.count(), s.announced && s.current >= 0 ? 1 : 0) << s.reload.join(",").toStdString();
    }
    // The remembered hash and the current order still describe B. An out-of-range index clears the
    // hash to "".
    EXPECT_EQ(list->hash(), "B");
    EXPECT_EQ(list->currentOrder().location, "loc-B");
    list->setCurrentIndex(7);
    EXPECT_EQ(list->hash(), "");
}

// The address map is keyed by node_addr. Nodes missing from it get "", and unknown keys such as n9
// are ignored. Each call replaces the whole set, so the second call empties n1's address, and each
// call resets the model once.
TEST_F(NodeOrderListTest, NodeAddressesFillTheIpColumn)
{
    list->slotSetData(QJsonArray{order("a", "1", "SECOND", "n1"), order("b", "1", "SECOND", "n2")});
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    list->slotSetOrderAddresses(QJsonObject{{"n1", "10.0.0.1"}, {"n9", "10.0.0.9"}});
    EXPECT_EQ(column(*list, IpAddressRole), (QStringList{"10.0.0.1", ""}));
    EXPECT_EQ(reset.count(), 1);
    list->slotSetOrderAddresses(QJsonObject{{"n2", "10.0.0.2"}});
    EXPECT_EQ(column(*list, IpAddressRole), (QStringList{"", "10.0.0.2"}));
}

// The proxy converts each amount into the filter's unit and keeps the rows whose converted amount
// lies between min and max, where -1 means no bound. With Minute 1..10, s600 shows "10" "MINUTE",
// and "lower" (120 in lowercase "second") shows "2". Under All the list's own text passes through
// unchanged. Kilobyte keeps none of these time orders, and Hour with min 1 keeps none.
TEST_F(NodeOrderListTest, ProxyFiltersByUnitAndRangeInBaseUnits)
{
    QelQmlModelOrderListProxyModel proxy;
    NodeModelTester listTester(list);
    NodeModelTester proxyTester(&proxy);
    list->slotSetData(QJsonArray{order("s30", "30"), order("s60", "60"), order("s600", "600"), order("s601", "601"),
                                 order("m5", "5", "MINUTE"), order("word", "many"), order("lower", "120", "second")});

    struct Case {
        QString unit;
        qint64 min, max;
        QStringList hashes;
        QStringList units;
        QStringList amounts;
    };
    const Case cases[] = {
        {"Minute", 1, 10, {"s60", "s600", "lower"}, {"MINUTE", "MINUTE", "MINUTE"}, {"1", "10", "2"}},
        {"All",
         -1,
         -1,
         {"s30", "s60", "s600", "s601", "m5", "word", "lower"},
         {"SECOND", "SECOND", "SECOND", "SECOND", "MINUTE", "SECOND", "second"},
         {"30", "60", "600", "601", "5", "many", "120"}},
        {"Second", 0, 30, {"s30", "word"}, {"SECOND", "SECOND"}, {"30", "many"}},
        {"Kilobyte", -1, -1, {}, {}, {}},
        {"Hour", 1, -1, {}, {}, {}}, // an hour is more than any of these
    };
    for (const Case &c : cases) {
        proxy.setRowFilter(c.unit, c.min, c.max);
        EXPECT_EQ(column(proxy, HashRole), c.hashes) << c.unit.toStdString();
        EXPECT_EQ(column(proxy, UnitsRole), c.units) << c.unit.toStdString();
        EXPECT_EQ(column(proxy, UnitsValueRole), c.amounts) << c.unit.toStdString();
    }
    EXPECT_EQ(listTester.failures(), QStringList());
    EXPECT_EQ(proxyTester.failures(), QStringList());
}

// Proxy indexes count proxy rows. With the Minute filter and min 1 the visible rows are s60 and
// s600, so proxy row 1 is list row 2. The proxy signals on every set, even a repeated one, and an
// index past its rows sets the list to -1.
TEST_F(NodeOrderListTest, ProxyCurrentIndexCountsInProxyRows)
{
    QelQmlModelOrderListProxyModel proxy;
    list->slotSetData(QJsonArray{order("s30", "30"), order("s60", "60"), order("s600", "600")});
    proxy.setRowFilter("Minute", 1, -1);
    QSignalSpy proxyChanged(&proxy, &QelQmlModelOrderListProxyModel::sigCurrentIndexChanged);
    QSignalSpy selected(list, &QelQmlModelNodeOrderList::sigOrderSelected);

    proxy.setCurrentIndex(1);
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(selected.at(0).at(0).toString(), "s600");
    EXPECT_EQ(proxy.currentIndex(), 1);
    proxy.setCurrentIndex(1);
    EXPECT_EQ(proxyChanged.count(), 2) << "announced on every call";

    proxy.setCurrentIndex(5);
    EXPECT_EQ(list->currentIndex(), -1);
    list->setCurrentIndex(0);
    // Once the filter is widened to All, the list's row 0 becomes visible and the proxy reports
    // it.
    EXPECT_EQ(proxy.currentIndex(), -1) << "the current order is filtered out";
    proxy.setRowFilter("All", -1, -1);
    EXPECT_EQ(proxy.currentIndex(), 0);
}

// Each wallets row is one token, with "balance token" in ValueRole and the network in MiscRole.
// Tokens rows carry "network:wallet" in MiscRole. The units list holds ten fixed names, from All
// to Terabyte.
TEST(NodeSelectionLists, RowsFollowTheWalletData)
{
    loadWallets();
    auto *networks = QelQmlModelNodeNetworksList::instance();
    auto *wallets = QelQmlModelNodeWalletsList::instance();
    auto *tokens = QelQmlModelNodeTokensList::instance();
    auto *units = QelQmlModelNodeUnitsList::instance();
    NodeModelTester networksTester(networks);
    NodeModelTester walletsTester(wallets);
    NodeModelTester tokensTester(tokens, {NodeModelTester::CheckStateCheck}); // role 10 is a balance
    NodeModelTester unitsTester(units);

    EXPECT_EQ(column(*networks, NameRole), (QStringList{"net1", "net2"}));
    EXPECT_EQ(column(*wallets, NameRole), (QStringList{"w1", "w1", "w1", "w2"}));
    EXPECT_EQ(column(*wallets, ValueRole), (QStringList{"1.5 KEL", "7 CELL", "2 KEL", "9 KEL"}));
    EXPECT_EQ(column(*wallets, MiscRole), (QStringList{"net1", "net1", "net2", "net1"}));
    EXPECT_EQ(column(*tokens, NameRole), (QStringList{"KEL", "CELL", "KEL", "KEL"}));
    EXPECT_EQ(column(*tokens, ValueRole), (QStringList{"1.5", "7", "2", "9"}));
    EXPECT_EQ(column(*tokens, MiscRole), (QStringList{"net1:w1", "net1:w1", "net2:w1", "net1:w2"}));
    EXPECT_EQ(units->rowCount(), 10);
    EXPECT_EQ(units->units().first(), "All");
    EXPECT_EQ(units->units().last(), "Terabyte");
    // All four lists answer 14 columns and give no data for an order role or for a row past the
    // end.
    for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{networks, wallets, tokens, units}) {
        EXPECT_EQ(model->columnCount(), 14);
        EXPECT_FALSE(model->data(model->index(0, 0), LocationRole).isValid());
        EXPECT_FALSE(model->data(model->index(99, 0), NameRole).isValid());
    }

    struct Getter {
        const char *name;
        std::function<QString()> get;
        QString none;
        QString atRow1;
    };
    // Each getter reads the current row and gives "" when nothing is selected. At row 1, networks
    // gives net2, wallets gives w1 with CELL on net1, and tokens gives CELL with balance 7 and
    // pair net1:w1.
    const Getter getters[] = {
        {"network", [=] { return networks->network(); }, "", "net2"},
        {"wallet", [=] { return wallets->wallet(); }, "", "w1"},
        {"wallet token", [=] { return wallets->token(); }, "", "CELL"},
        {"wallet network", [=] { return wallets->network(); }, "", "net1"},
        {"token", [=] { return tokens->token(); }, "", "CELL"},
        {"balance", [=] { return tokens->balance(); }, "", "7"},
        {"pair", [=] { return tokens->networkAndWallet(); }, "", "net1:w1"},
    };
    for (const Getter &g : getters)
        EXPECT_EQ(g.get(), g.none) << g.name;
    // setCurrentIndex returns true and signals only when the index actually changes, so the
    // repeated call returns false and leaves the count at one.
    for (QelQmlModelNodeSelectionList *l :
         {(QelQmlModelNodeSelectionList *)networks, (QelQmlModelNodeSelectionList *)wallets,
          (QelQmlModelNodeSelectionList *)tokens}) {
        QSignalSpy changed(l, &QelQmlModelNodeSelectionList::sigCurrentIndexChanged);
        EXPECT_TRUE(l->setCurrentIndex(1));
        EXPECT_FALSE(l->setCurrentIndex(1));
        EXPECT_EQ(changed.count(), 1);
    }
    for (const Getter &g : getters)
        EXPECT_EQ(g.get(), g.atRow1) << g.name;
    // The units list keeps its own selection, row 0 or "All", whatever the other lists select.
    EXPECT_EQ(units->unit(), "All");

    for (QelQmlModelNodeSelectionList *l :
         {(QelQmlModelNodeSelectionList *)networks, (QelQmlModelNodeSelectionList *)wallets,
          (QelQmlModelNodeSelectionList *)tokens})
        EXPECT_TRUE(l->setCurrentIndex(40)) << "not checked against the rows";
    // With the index past the rows, every getter falls back to "".
    for (const Getter &g : getters)
        EXPECT_EQ(g.get(), g.none) << g.name;
    // A negative index gives an empty unit. Index 0 is then restored, because later tests expect
    // the units list to start at All.
    units->setCurrentIndex(-3);
    EXPECT_EQ(units->unit(), "");
    units->setCurrentIndex(0);
    // Clears the selections so that later tests start with nothing selected.
    for (QelQmlModelNodeSelectionList *l :
         {(QelQmlModelNodeSelectionList *)networks, (QelQmlModelNodeSelectionList *)wallets,
          (QelQmlModelNodeSelectionList *)tokens})
        l->setCurrentIndex(-1);

    // setUnits replaces every row. The full list of ten is put back afterwards, because later
    // tests count ten units.
    units->setUnits(QStringList{"All", "Day"});
    EXPECT_EQ(column(*units, NameRole), (QStringList{"All", "Day"}));
    units->setUnits(
        QStringList{"All", "Second", "Minute", "Hour", "Day", "Byte", "Kilobyte", "Megabyte", "Gigabyte", "Terabyte"});

    EXPECT_EQ(networksTester.failures(), QStringList());
    EXPECT_EQ(walletsTester.failures(), QStringList());
    EXPECT_EQ(tokensTester.failures(), QStringList());
    EXPECT_EQ(unitsTester.failures(), QStringList());
}

// The proxy's parent list is its bridge. The filter "net1:w1" keeps token rows 0 and 1. Proxy row
// 1 maps to list row 1, and repeating it changes nothing. With "net1:w2", proxy row 0 is list row
// 3, and that mapping still holds after the list refreshes. An empty filter shows all four rows,
// and index 9 sets the list to -1.
TEST(NodeSelectionLists, GenericProxyFiltersAndTranslatesTheCurrentRow)
{
    loadWallets();
    auto *tokens = QelQmlModelNodeTokensList::instance();
    auto *proxy = new QelQmlModelNodeProxyBase(tokens);
    NodeModelTester tester(proxy, {NodeModelTester::CheckStateCheck});
    EXPECT_EQ(proxy->parent(), tokens);
    EXPECT_EQ(proxy->bridge(), static_cast<QelQmlModelNodeProxyBase::Bridge *>(tokens));

    proxy->setRowFilter("net1:w1");
    EXPECT_EQ(column(*proxy, ValueRole), (QStringList{"1.5", "7"}));
    QSignalSpy changed(proxy, &QelQmlModelNodeProxyBase::sigCurrentIndexChanged);
    proxy->setCurrentIndex(1);
    EXPECT_EQ(tokens->currentIndex(), 1);
    EXPECT_EQ(proxy->currentIndex(), 1);
    proxy->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 1) << "announced only when the list's index changes";

    proxy->setRowFilter("net1:w2");
    EXPECT_EQ(proxy->currentIndex(), -1) << "the current token is filtered out";
    proxy->setCurrentIndex(0);
    EXPECT_EQ(tokens->currentIndex(), 3);
    EXPECT_EQ(proxy->currentIndex(), 0);
    tokens->refresh();
    EXPECT_EQ(proxy->currentIndex(), 0) << "still right after the list is reset";
    proxy->setCurrentIndex(0);
    EXPECT_EQ(tokens->currentIndex(), 3);

    proxy->setRowFilter("");
    EXPECT_EQ(proxy->rowCount(), 4);
    EXPECT_EQ(proxy->currentIndex(), 3) << "no filter: proxy rows are list rows";
    proxy->setCurrentIndex(9);
    EXPECT_EQ(tokens->currentIndex(), -1);
    EXPECT_EQ(tester.failures(), QStringList());

    // a list that is not indexed takes the number as it is
    auto *networksProxy = new QelQmlModelNodeProxyBase(QelQmlModelNodeNetworksList::instance());
    // The networks list does not filter on this text, so both rows stay and the index is passed
    // through unchanged.
    networksProxy->setRowFilter("anything");
    EXPECT_EQ(networksProxy->rowCount(), 2);
    networksProxy->setCurrentIndex(1);
    EXPECT_EQ(QelQmlModelNodeNetworksList::instance()->currentIndex(), 1);
    EXPECT_EQ(networksProxy->currentIndex(), 1);
    QelQmlModelNodeNetworksList::instance()->setCurrentIndex(-1);

    // The units proxy starts with all ten rows and the list's selection at 0. A filter matching
    // nothing leaves no rows and a proxy index of -1.
    auto *unitsProxy = new QelQmlModelNodeProxyBase(QelQmlModelNodeUnitsList::instance());
    EXPECT_EQ(unitsProxy->rowCount(), 10);
    EXPECT_EQ(unitsProxy->currentIndex(), 0);
    unitsProxy->setRowFilter("x");
    EXPECT_EQ(unitsProxy->rowCount(), 0);
    EXPECT_EQ(unitsProxy->currentIndex(), -1);

    QObject plain;
    // A proxy whose parent is not a list has no bridge. It reports -1, and setting a filter on it
    // is tolerated.
    QelQmlModelNodeProxyBase orphan(&plain);
    EXPECT_EQ(orphan.bridge(), nullptr);
    EXPECT_EQ(orphan.currentIndex(), -1);
    orphan.setRowFilter("");
    delete unitsProxy;
    delete networksProxy;
    delete proxy;
}

// The provider returns the same object as instance(), and it has no parent. After deletion the
// next instance() call builds a fresh one, with no name and selection 0.
TEST(NodeSelectionLists, SingletonsAreRecreatedAfterDestruction)
{
    auto *first = QelQmlModelNodeUnitsList::instance();
    EXPECT_EQ(QelQmlModelNodeUnitsList::singletonProvider(nullptr, nullptr), first);
    EXPECT_EQ(first->parent(), nullptr);
    first->setObjectName("first");
    delete first;
    EXPECT_TRUE(QelQmlModelNodeUnitsList::instance()->objectName().isEmpty());
    EXPECT_EQ(QelQmlModelNodeUnitsList::instance()->currentIndex(), 0);
    EXPECT_EQ(QelQmlModelNodeOrderList::singletonProvider(nullptr, nullptr), QelQmlModelNodeOrderList::instance());
}

// The overview is a fixed table of 13 rows and 6 roles: 0 is the row number, 1 the name, 2 the
// value ("TEST" on named rows), 3 the type, 4 the icon and 5 the tooltip. Unnamed separator rows
// such as 8 and 11 have no name data.
TEST(NodeTransactionOverview, FixedTableSharedByEveryInstance)
{
    using Id = QelQmlModelNodeTransactionOverview::FieldId;
    auto *overview = QelQmlModelNodeTransactionOverview::instance();
    NodeModelTester tester(overview);
    EXPECT_EQ(overview->objectName(), "QelQmlModelNodeTransactionOverview");
    EXPECT_EQ(overview->rowCount(), 13);
    EXPECT_EQ(overview->columnCount(), 6);
    EXPECT_EQ(overview->roleNames().value(5), "tooltip");

    struct Row {
        int row;
        QString name;
        int type;
        bool tooltip;
        QString icon;
    };
    const Row rows[] = {
        {0, "Server location:", 0, false, ""},
        {1, "IP:", 2, true, "qrc:/qelqml-forms-asset/ic_trov_copy.png"},
        {4, "Available:", 6, true, ""},
        {5, "Unit:", 2, true, "qrc:/qelqml-forms-asset/ic_trov_edit.png"},
        {7, "Payment portions:", 0, false, ""},
        {8, "", 3, false, ""},
        {11, "", 3, false, ""},
        {12, "Total:", 5, true, ""},
    };
    for (const Row &r : rows) {
        const QModelIndex index = overview->index(r.row, 0);
        EXPECT_EQ(overview->data(index, 0).toInt(), r.row);
        EXPECT_EQ(overview->data(index, 1).isValid(), !r.name.isEmpty()) << r.row;
        EXPECT_EQ(overview->data(index, 1).toString(), r.name) << r.row;
        EXPECT_EQ(overview->data(index, 2).toString(), r.name.isEmpty() ? "" : "TEST") << r.row;
        EXPECT_EQ(overview->data(index, 3).toInt(), r.type) << r.row;
        EXPECT_EQ(overview->data(index, 5).isValid(), r.tooltip) << r.row;
        EXPECT_EQ(overview->data(index, 4).toString(), r.icon) << r.row;
    }
    EXPECT_FALSE(overview->data(overview->index(0, 0), 6).isValid());
    EXPECT_FALSE(overview->data(overview->index(13, 0), 1).isValid());

    QSignalSpy changed(overview, &QAbstractItemModel::dataChanged);
    // Setting a value on a separator, or a tooltip on a row without one, is ignored. Accepted
    // changes emit no dataChanged.
    overview->setValue(Id::_separator1, "x");
    EXPECT_FALSE(overview->value(Id::_separator1).isValid());
    overview->setTooltip(Id::ServerLocation, "tip");
    EXPECT_FALSE(overview->tooltip(Id::ServerLocation).isValid());
    overview->setValue(Id::Total, "12.5 KEL");
    overview->setTooltip(Id::Total, "all in");
    EXPECT_EQ(changed.count(), 0) << "the front end refreshes";
    EXPECT_EQ(overview->value(Id::Total).value<QJsonValue>().toString(), "12.5 KEL");

    // The values live in a table shared by every instance, so a new overview already shows the
    // total and its tooltip; the SIZE id has no value.
    QelQmlModelNodeTransactionOverview other;
    EXPECT_EQ(other.data(other.index(12, 0), 2).toString(), "12.5 KEL");
    EXPECT_EQ(other.tooltip(Id::Total).value<QJsonValue>().toString(), "all in");
    EXPECT_FALSE(other.value(Id::SIZE).isValid());

    // The selection starts at -1, and setCurrentIndex returns true and signals only when the index
    // changes.
    QSignalSpy current(overview, &QelQmlModelNodeTransactionOverview::sigCurrentIndexChanged);
    EXPECT_EQ(overview->currentIndex(), -1);
    EXPECT_TRUE(overview->setCurrentIndex(3));
    EXPECT_FALSE(overview->setCurrentIndex(3));
    EXPECT_EQ(current.count(), 1);
    overview->refresh();
    EXPECT_EQ(tester.failures(), QStringList());
}
