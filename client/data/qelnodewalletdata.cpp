/*
 * Keeps the node's wallets parsed from a service reply as a wallet → network → token tree, along
 * with flat lists built from that tree. setWalletsData replaces everything: _parseWallets rebuilds
 * the tree, the two per-token row lists and the list of network names, then it emits the network
 * list and sigDataUpdated, and finally logs the result. sigDataUpdated is connected to
 * _cleanInvalidTokens, which prunes wallet-token rows by fee token. setNetworkFee writes into the
 * tree that is loaded when it is called, so a fee must come after the setWalletsData of its reply,
 * and the next setWalletsData drops it. The current network, wallet and token are plain row
 * numbers, each with its own change signal.
 */
#include "qelnodewalletdata.h"

#include <QDebug>
#include <QHash>
#include <QJsonValue>

using namespace QelNodeWalletDataStruct;

namespace {

// Builds the lookup key that pairs a network with a wallet, e.g. network "main" and wallet "w1"
// give "main:w1"; _cleanInvalidTokens stores and looks up fee tokens under this key.
QString pairKey(const QString &a_network, const QString &a_wallet)
{
    return QStringLiteral("%1:%2").arg(a_network, a_wallet);
}

} // namespace

QelNodeWalletData *QelNodeWalletData::instance()
{
    // A function-local static is created on the first call, and every later call returns that same
    // object.
    static QelNodeWalletData s_instance;
    return &s_instance;
}

QelNodeWalletData::QelNodeWalletData(QObject *a_parent)
    : QObject(a_parent)
{
    // Sender and receiver are the same object, so when the signal is emitted from the object's own
    // thread the pruning runs directly inside the emit, before setWalletsData goes on to
    // _printWalletsData.
    connect(this, &QelNodeWalletData::sigDataUpdated, this, &QelNodeWalletData::_cleanInvalidTokens);
}

void QelNodeWalletData::setWalletsData(const QJsonObject &a_wallets)
{
    _parseWallets(a_wallets);
    _emitNetworksList();
    emit sigDataUpdated();
    _printWalletsData();
}

void QelNodeWalletData::setNetworkFee(const QString &a_network, const QString &a_fee, const QString &a_feeToken)
{
    // Every wallet that has a network of this name gets the fee. If no network matches, nothing
    // changes and no map entry is added; repeated matches overwrite the same map key.
    for (Wallet &wallet : m_wallets) {
        for (Network &network : wallet.networks) {
            if (network.name != a_network)
                continue;
            network.fee = a_fee;
            network.feeToken = a_feeToken;
            m_networkFeeMap.insert(a_network, NetworkFee{a_network, a_fee, a_feeToken});
        }
    }
}

void QelNodeWalletData::setOrderListData(const QJsonArray &) {}

void QelNodeWalletData::setCurrentNetwork(int a_index)
{
    // Setting the index it already has emits nothing. Indexes are not range-checked and start at
    // -1.
    if (a_index == m_currentNetwork)
        return;
    m_currentNetwork = a_index;
    emit sigCurrentNetworkChanged();
}

void QelNodeWalletData::setCurrentWallet(int a_index)
{
    if (a_index == m_currentWallet)
        return;
    m_currentWallet = a_index;
    emit sigCurrentWalletChanged();
}

void QelNodeWalletData::setCurrentToken(int a_index)
{
    if (a_index == m_currentToken)
        return;
    m_currentToken = a_index;
    emit sigCurrentTokenChanged();
}

void QelNodeWalletData::_parseWallets(const QJsonObject &a_wallets)
{
    // fees belong to the networks of the previous reply and go with them
    m_wallets.clear();
    // The flat lists are appended to while the wallets are parsed, so they must start empty or
    // rows from the previous reply would stay behind.
    m_tokenBalanceList.clear();
    m_walletTokenList.clear();
    m_networkFeeMap.clear();
    m_networkList.clear();

    // Each top-level key is a wallet name and its value is that wallet's array of network objects;
    // a value that is not an array gives a wallet with no networks. QJsonObject iterates in key
    // order, so wallets are appended sorted by name.
    for (auto it = a_wallets.constBegin(); it != a_wallets.constEnd(); ++it) {
        Wallet wallet;
        wallet.name = it.key();
        _parseNetworks(it.value().toArray(), wallet);
        // The flat rows are built from the wallet before it is moved into m_wallets, because the
        // move leaves the local object unusable.
        _parseWalletNetworkTokenData(wallet);
        m_wallets.append(std::move(wallet));
    }
}

void QelNodeWalletData::_parseNetworks(const QJsonArray &a_networks, Wallet &a_wallet)
{
    a_wallet.networks.clear();
    for (const QJsonValue &element : a_networks) {
        // An element that is not an object becomes an empty object, which yields a network with
        // empty name and address and no tokens.
        const QJsonObject object = element.toObject();
        Network network;
        network.name = object.value(QLatin1String("network")).toString();
        network.address = object.value(QLatin1String("address")).toString();
        _parseTokens(object.value(QLatin1String("tokens")).toArray(), network);
        a_wallet.networks.append(std::move(network));
    }
}

void QelNodeWalletData::_parseTokens(const QJsonArray &a_tokens, Network &a_network)
{
    a_network.tokens.clear();
    for (const QJsonValue &element : a_tokens) {
        const QJsonObject object = element.toObject();
        QString name = object.value(QLatin1String("tokenName")).toString();
        // the node lists a placeholder token named "0" that is not a balance
        if (name == QLatin1String("0"))
            continue;
        Token token;
        token.tokenName = std::move(name);
        // The balance is kept as the text received; it is never converted to a number.
        token.balance = object.value(QLatin1String("balance")).toString();
        // the service has also spelled this member "vedirez"
        QJsonValue smallest = object.value(QLatin1String("quarnel"));
        // "vedirez" is read only when "quarnel" is missing altogether; a "quarnel" that is present
        // but null still wins and gives an empty string.
        if (smallest.isUndefined())
            smallest = object.value(QLatin1String("vedirez"));
        token.quarnel = smallest.toString();
        a_network.tokens.append(std::move(token));
    }
}

void QelNodeWalletData::_parseWalletNetworkTokenData(const Wallet &a_wallet)
{
    for (const Network &network : a_wallet.networks) {
        for (const Token &token : network.tokens) {
            // Both lists get an identical row for each token, but only m_walletTokenList is later
            // pruned by _cleanInvalidTokens, so m_tokenBalanceList keeps every token.
            m_walletTokenList.append(WalletToken{network.name, a_wallet.name, token.tokenName, token.balance});
            m_tokenBalanceList.append(TokenBalance{network.name, a_wallet.name, token.tokenName, token.balance});
        }
        // Each network name is listed once, in the order it is first seen across all wallets.
        if (!m_networkList.contains(network.name))
            m_networkList.append(network.name);
    }
}

void QelNodeWalletData::_emitNetworksList() { emit sigNetworksList(m_networkList); }

void QelNodeWalletData::_cleanInvalidTokens()
{
    // Maps each network:wallet pair whose network has a non-empty fee to that fee's token;
    // networks without a fee add nothing.
    QHash<QString, QString> feeTokens;
    for (const Wallet &wallet : qAsConst(m_wallets))
        for (const Network &network : wallet.networks)
            if (!network.fee.isEmpty())
                feeTokens.insert(pairKey(network.name, wallet.name), network.feeToken);

    // With no fee known anywhere, every row is kept.
    if (feeTokens.isEmpty())
        return;

    // once a network's fee is known, a wallet can pay there only in the fee's token
    for (auto it = m_walletTokenList.begin(); it != m_walletTokenList.end();) {
        // A pair without a fee gets an empty string here and its rows stay. Example: fee token "A"
        // for main:w1 keeps row main:w1:A and erases main:w1:B.
        const QString feeToken = feeTokens.value(pairKey(it->network, it->wallet));
        if (!feeToken.isEmpty() && feeToken != it->token)
            it = m_walletTokenList.erase(it);
        else
            ++it;
    }
}

void QelNodeWalletData::_printWalletsData() const
{
    // Debug output of the network names and both flat lists, one line per entry.
    const QString heading = QStringLiteral("QelNodeWalletData::") + QStringLiteral("_printWalletsData");
    qDebug() << heading << "networks";
    for (const QString &name : m_networkList)
        qDebug() << name;
    qDebug() << heading << "wallets";
    for (const WalletToken &row : m_walletTokenList)
        qDebug() << QStringLiteral("%1:%2:%3").arg(row.network, row.wallet, row.token);
    qDebug() << heading << "tokens";
    for (const TokenBalance &row : m_tokenBalanceList)
        qDebug() << QStringLiteral("%1:%2:%3:%4").arg(row.network, row.wallet, row.token, row.balance);
}
