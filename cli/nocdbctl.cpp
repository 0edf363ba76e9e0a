/*
 * Holds the no-CDB mode's state and connects it to the node command and the selection lists. The
 * active flag, server name, server address and transaction hash are loaded from a JSON setting at
 * construction. They are written back by one shared single-shot timer after the last change, or at
 * quit if a write is still pending. Network, wallet, token and unit are not stored; an empty
 * choice falls back to the matching list's current value. After initConnections(), choices go out
 * to the node command as signals. Fee requests go one network at a time from a first-in-first-out
 * queue: each fee reply, or node error naming "parseFee", pulls the next network, and an empty
 * queue raises the wallet data's sigDataUpdated.
 */
#include "nocdbctl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

#include "cliconnectionctl.h"
#include "clictl.h"
#include "qelcmdnode.h"
#include "qeldatalocal.h"
#include "qelnodetransactionhistory.h"
#include "qelnodewalletdata.h"
#include "qelqmlmodelnodenetworkslist.h"
#include "qelqmlmodelnodeorderlist.h"
#include "qelqmlmodelnodetokenslist.h"
#include "qelqmlmodelnodeunitslist.h"
#include "qelqmlmodelnodewalletslist.h"
#include "qelsettingkeys.h"

NoCdbFeeRequestQueue *NoCdbFeeRequestQueue::instance()
{
    // A function-local static created on the first call and never deleted.
    static NoCdbFeeRequestQueue *s_instance = new NoCdbFeeRequestQueue();
    return s_instance;
}

// Every name is appended, including repeats, so a network pushed twice has its fee asked for
// twice.
void NoCdbFeeRequestQueue::push(const QStringList &a_networks) { m_queue << a_networks; }

// A network pushed as an empty string reads the same as an empty queue.
QString NoCdbFeeRequestQueue::pull() { return m_queue.isEmpty() ? QString() : m_queue.takeFirst(); }

// The first four fields are held only in memory; the last four are the ones load() and toJson()
// carry in the setting.
class NoCdbCtl::Private
{
public:
    void load();
    void save();
    QJsonObject toJson() const;
    void write() const;

    QString network;
    QString wallet;
    QString token;
    QString unit;
    bool active = false;
    QString serverName;
    QString serverAddress;
    QString currentTransactionHash;
};

// Cleared by the destructor, so the timer's callbacks skip the write once the controller is gone.
static NoCdbCtl *s_instance = nullptr;
// Shared by every save and parented to the application object, which deletes it.
static QTimer *s_saveTimer = nullptr;

void NoCdbCtl::Private::load()
{
    // A missing or malformed setting gives an empty object, so active becomes false and the three
    // strings become empty.
    const QJsonObject object = QJsonDocument::fromJson(QelDataLocal::getSetting(NOCDB_DATA).toByteArray()).object();
    active = object.value(QStringLiteral("active")).toBool(false);
    serverName = object.value(QStringLiteral("serverName")).toString();
    serverAddress = object.value(QStringLiteral("serverAddress")).toString();
    currentTransactionHash = object.value(QStringLiteral("currentTransactionHash")).toString();
}

QJsonObject NoCdbCtl::Private::toJson() const
{
    return {{QStringLiteral("active"), active},
            {QStringLiteral("serverName"), serverName},
            {QStringLiteral("serverAddress"), serverAddress},
            {QStringLiteral("currentTransactionHash"), currentTransactionHash}};
}

void NoCdbCtl::Private::write() const
{
    // Writes the same four keys that load() reads back.
    QelDataLocal::saveSetting(NOCDB_DATA, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

void NoCdbCtl::Private::save()
{
    // Created on the first save only. Because of that, the quit hook is connected only if an
    // application object exists at that moment.
    if (!s_saveTimer) {
        s_saveTimer = new QTimer(QCoreApplication::instance());
        s_saveTimer->setSingleShot(true);
        s_saveTimer->setInterval(c_saveDelayMs);
        // Writes the state as it is when the timer fires, not as it was when save() was called.
        QObject::connect(s_saveTimer, &QTimer::timeout, [] {
            if (s_instance)
                s_instance->p->write();
        });
        // A change made just before the program ends is written when it quits.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
                // Writes only when a save is still pending, so nothing is written twice for the
                // same change.
                if (s_saveTimer->isActive()) {
                    s_saveTimer->stop();
                    if (s_instance)
                        s_instance->p->write();
                }
            });
    }
    // start() restarts a running timer. For example, changes at 0 ms and 1500 ms give a single
    // write at 3500 ms.
    s_saveTimer->start();
}

NoCdbCtl::NoCdbCtl()
    : p(std::make_unique<Private>())
{
    p->load();
    // setActive() saves only through this connection. A direct connection starts the save timer
    // inside the setActive() call itself.
    connect(
        this, &NoCdbCtl::sigActiveChanged, this, [this] { p->save(); }, Qt::DirectConnection);
    // Passes the order list's node-IP request on as this controller's own signal.
    connect(QelQmlModelNodeOrderList::instance(), &QelQmlModelNodeOrderList::sigRequestNodeIPs, this,
            &NoCdbCtl::sigRequestNodeIPs);
    // With this as the context object, the call is dropped if the controller is destroyed first.
    // After 100 ms the unit is set from the units list's current value.
    QTimer::singleShot(100, this, [this] { setUnit(QString()); });
}

NoCdbCtl::~NoCdbCtl()
{
    // Clears the shared pointer only when it points at this object.
    if (s_instance == this)
        s_instance = nullptr;
}

NoCdbCtl *NoCdbCtl::instance()
{
    // Created on first use and never deleted here.
    if (!s_instance)
        s_instance = new NoCdbCtl();
    return s_instance;
}

bool NoCdbCtl::active() const { return p->active; }
QString NoCdbCtl::network() const { return p->network; }
QString NoCdbCtl::wallet() const { return p->wallet; }
QString NoCdbCtl::token() const { return p->token; }
QString NoCdbCtl::unit() const { return p->unit; }
// Not stored here; it is read from the tokens list on every call.
QString NoCdbCtl::balance() const { return QelQmlModelNodeTokensList::instance()->balance(); }
QString NoCdbCtl::serverName() const { return p->serverName; }
QString NoCdbCtl::serverAddress() const { return p->serverAddress; }
QString NoCdbCtl::currentTransactionHash() const { return p->currentTransactionHash; }

QString NoCdbCtl::networkFromModel() const { return QelQmlModelNodeNetworksList::instance()->network(); }
QString NoCdbCtl::walletFromModel() const { return QelQmlModelNodeWalletsList::instance()->wallet(); }
QString NoCdbCtl::tokenFromModel() const { return QelQmlModelNodeTokensList::instance()->token(); }
QString NoCdbCtl::unitFromModel() const { return QelQmlModelNodeUnitsList::instance()->unit(); }

void NoCdbCtl::setActive(bool a_value)
{
    // A repeated value emits nothing, so it starts no save.
    if (p->active == a_value)
        return;
    p->active = a_value;
    emit sigActiveChanged();
}

// An empty choice takes the list's current value; the change is announced every time.
static void setChoice(NoCdbCtl *a_ctl, QString &a_field, const QString &a_value, const QString &a_fromModel,
                      void (NoCdbCtl::*a_changed)())
{
    // An empty value takes the list's choice. For example, setNetwork("") while the networks list
    // shows "net1" stores "net1". The list value is read by the caller even when a_value is used.
    a_field = a_value.isEmpty() ? a_fromModel : a_value;
    // Unlike setActive(), this emits even when the stored value did not change.
    emit(a_ctl->*a_changed)();
}

void NoCdbCtl::setNetwork(const QString &a_value)
{
    setChoice(this, p->network, a_value, networkFromModel(), &NoCdbCtl::sigNetworkChanged);
}

void NoCdbCtl::setWallet(const QString &a_value)
{
    setChoice(this, p->wallet, a_value, walletFromModel(), &NoCdbCtl::sigWalletChanged);
}

void NoCdbCtl::setToken(const QString &a_value)
{
    setChoice(this, p->token, a_value, tokenFromModel(), &NoCdbCtl::sigTokenChanged);
}

void NoCdbCtl::setUnit(const QString &a_value)
{
    setChoice(this, p->unit, a_value, unitFromModel(), &NoCdbCtl::sigUnitChanged);
}

// The argument is ignored; the balance always comes from the tokens list.
void NoCdbCtl::setBalance(const QString &) { emit sigBalanceChanged(); }

void NoCdbCtl::setServerNameAndAddress(const QString &a_name, const QString &a_address)
{
    // One save covers a change to either value.
    if (p->serverName == a_name && p->serverAddress == a_address)
        return;
    p->serverName = a_name;
    p->serverAddress = a_address;
    p->save();
}

void NoCdbCtl::setCurrentTransactionHash(const QString &a_hash)
{
    if (p->currentTransactionHash == a_hash)
        return;
    p->currentTransactionHash = a_hash;
    p->save();
}

void NoCdbCtl::initConnections()
{
    // The node command comes from the connection controller, which must already exist. A second
    // call would duplicate every connection.
    QelCmdNode *node = Controler::CliConnectionCtl::instance()->nodeInfoHandler();
    connect(QelNodeWalletData::instance(), &QelNodeWalletData::sigNetworksList, this,
            &NoCdbCtl::slotOnWalletDataNetworksList);
    // The "Updated" signals carry choices to the node command; the "Changed" signals only notify
    // property readers.
    connect(this, &NoCdbCtl::sigNetworkUpdated, node, &QelCmdNode::slotChooseNetwork);
    connect(this, &NoCdbCtl::sigWalletUpdated, node, &QelCmdNode::slotChooseWallet);
    connect(this, &NoCdbCtl::sigTokenUpdated, node, &QelCmdNode::slotChooseToken);
    connect(this, &NoCdbCtl::sigTokenValueUpdated, node, &QelCmdNode::slotSetValue);
    connect(this, &NoCdbCtl::sigUnitUpdated, node, &QelCmdNode::slotSetUnit);
    connect(this, &NoCdbCtl::sigMaxValueUpdated, node, &QelCmdNode::slotSetMaxValueUnit);
    connect(this, &NoCdbCtl::sigMinValueUpdated, node, &QelCmdNode::slotSetMinValueUnit);
    connect(this, &NoCdbCtl::sigOrderSelected, node, &QelCmdNode::slotChooseOrder);
    connect(node, &QelCmdNode::sigNodeError, this, &NoCdbCtl::slotOnNodeError);
}

void NoCdbCtl::slotOnTrOverviewConfirm()
{
    // The mode is marked active, and therefore saved, before the conditional transaction is
    // requested. Only then is the connecting state announced.
    setActive(true);
    Controler::CliConnectionCtl::instance()->nodeInfoHandler()->slotCondTxCreate();
    emit Controler::CliCtl::instance()->sigServerConnectionStateChanged(NoCDBConnecting);
}

void NoCdbCtl::slotOnTrOverviewActivated()
{
    const QelNodeTransactionHistory::Transaction entry = QelNodeTransactionHistory::instance()->current();
    setActive(true);
    // Reconnects only when the history entry has both a hash and a token. The mode is set active
    // in either case.
    if (!entry.info.hash().isEmpty() && !entry.token.isEmpty())
        Controler::CliConnectionCtl::instance()->nodeInfoHandler()->slotStartConnectByHistoryOrder(
            entry.info, entry.token, entry.network);
}

void NoCdbCtl::slotOnCmdNodeWalletsDataUpdated()
{
    QelQmlModelNodeWalletsList *wallets = QelQmlModelNodeWalletsList::instance();
    QelQmlModelNodeNetworksList *networks = QelQmlModelNodeNetworksList::instance();
    QelQmlModelNodeTokensList *tokens = QelQmlModelNodeTokensList::instance();
    // Selections are cleared before the lists are reset. The values emitted below are therefore
    // whatever each list reports for its current selection after the refresh.
    wallets->setCurrentIndex(-1);
    networks->setCurrentIndex(-1);
    tokens->setCurrentIndex(-1);
    // Resets the views of the order list without changing its rows.
    QelQmlModelNodeOrderList::instance()->refresh();
    wallets->refresh();
    networks->refresh();
    tokens->refresh();
    // Sends wallet first, then network, then token.
    emit sigWalletUpdated(wallets->wallet());
    emit sigNetworkUpdated(networks->network());
    emit sigTokenUpdated(tokens->token());
}

void NoCdbCtl::slotOnCmdNodeFeeData(const QJsonObject &a_data)
{
    // Only the first key is read, and QJsonObject keys are sorted. For example,
    // {"net1":{"validator_fee":{"fee_ticker":"T"}}} gives network "net1" and ticker "T". Both
    // values are only logged.
    const QString network = a_data.isEmpty() ? QString() : a_data.begin().key();
    const QString ticker = a_data.value(network)
                               .toObject()
                               .value(QStringLiteral("validator_fee"))
                               .toObject()
                               .value(QStringLiteral("fee_ticker"))
                               .toString();
    qDebug() << "NoCdbCtl::slotOnCmdNodeFeeData" << network << ticker;
    // Each fee reply sends the next queued request, so requests go out one after another.
    _requestNetworkFee();
}

void NoCdbCtl::slotOnWalletDataNetworksList(const QStringList &a_list)
{
    // The new networks go behind any still waiting.
    NoCdbFeeRequestQueue::instance()->push(a_list);
    _requestNetworkFee();
}

void NoCdbCtl::_requestNetworkFee()
{
    const QString network = NoCdbFeeRequestQueue::instance()->pull();
    // An empty queue ends the chain and raises the wallet data's update signal on its behalf.
    if (network.isEmpty()) {
        emit QelNodeWalletData::instance()->sigDataUpdated();
        return;
    }
    Controler::CliConnectionCtl::instance()->nodeInfoHandler()->slotRequestNetworkFee(network);
}

void NoCdbCtl::slotOnOrderListSelectOrder(const QString &a_hash)
{
    QelCmdNode *node = Controler::CliConnectionCtl::instance()->nodeInfoHandler();
    // The order is looked up only for the log line; the selection goes by hash.
    const QelNodeOrderInfo order = node->orderData(a_hash);
    qDebug() << "NoCdbCtl::slotOnOrderListSelectOrder"
             << "CHOOSEN ORDER:" << a_hash << order.nodeLocation() << order.nodeAddress();
    node->slotChooseOrder(a_hash);
}

void NoCdbCtl::slotOnLoginCreateCondTx() { qDebug() << "NoCdbCtl::slotOnLoginCreateCondTx"; }

void NoCdbCtl::slotOnNodeError(int, const QString &a_message)
{
    // Matches the quoted word "parseFee". A fee that fails to parse still moves the queue on, so
    // the chain does not stop at that network.
    if (a_message.contains(QStringLiteral("\"parseFee\"")))
        _requestNetworkFee();
}
