#ifndef QELNODEWALLETDATA_H
#define QELNODEWALLETDATA_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

/* Flat rows for the list models; both lists hold one row per token. */
namespace QelNodeWalletDataStruct {

struct WalletToken {
    QString network;
    QString wallet;
    QString token;
    QString balance;
};

struct TokenBalance {
    QString network;
    QString wallet;
    QString token;
    QString balance;
};

struct NetworkFee {
    QString network;
    QString fee;
    QString feeToken;
};

} // namespace QelNodeWalletDataStruct

/* The node's wallets as the service reports them (wallet -> networks ->
 * token balances), the flat lists derived from them, a fee per network and
 * the user's current network, wallet and token as row numbers.
 * Kept in memory only; texts are stored exactly as received. */
class QelNodeWalletData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentNetwork READ currentNetwork WRITE setCurrentNetwork NOTIFY sigCurrentNetworkChanged)
    Q_PROPERTY(int currentWallet READ currentWallet WRITE setCurrentWallet NOTIFY sigCurrentWalletChanged)
    Q_PROPERTY(int currentToken READ currentToken WRITE setCurrentToken NOTIFY sigCurrentTokenChanged)

public:
    struct Token {
        QString tokenName;
        QString balance;
        QString quarnel; // the amount in the platform's smallest unit
    };

    struct Network {
        QString name;
        QString address;
        QString fee;
        QString feeToken;
        QList<Token> tokens;
    };

    struct Wallet {
        QString name;
        QList<Network> networks;
    };

    static QelNodeWalletData *instance();

    explicit QelNodeWalletData(QObject *a_parent = nullptr);

    void setWalletsData(const QJsonObject &a_wallets);
    void setNetworkFee(const QString &a_network, const QString &a_fee, const QString &a_feeToken);
    /* accepted and ignored: orders are kept by the node command */
    void setOrderListData(const QJsonArray &a_list);

    const QList<Wallet> &wallets() const { return m_wallets; }
    const QStringList &networkList() const { return m_networkList; }
    const QMap<QString, QelNodeWalletDataStruct::NetworkFee> &networkFeeMap() const { return m_networkFeeMap; }
    const QList<QelNodeWalletDataStruct::WalletToken> &walletTokenList() const { return m_walletTokenList; }
    const QList<QelNodeWalletDataStruct::TokenBalance> &tokenBalanceList() const { return m_tokenBalanceList; }

    int currentNetwork() const { return m_currentNetwork; }
    void setCurrentNetwork(int a_index);
    int currentWallet() const { return m_currentWallet; }
    void setCurrentWallet(int a_index);
    int currentToken() const { return m_currentToken; }
    void setCurrentToken(int a_index);

signals:
    void sigDataUpdated();
    void sigCurrentNetworkChanged();
    void sigCurrentWalletChanged();
    void sigCurrentTokenChanged();
    void sigNetworksList(QStringList a_list);

private:
    void _parseWallets(const QJsonObject &a_wallets);
    void _parseNetworks(const QJsonArray &a_networks, Wallet &a_wallet);
    void _parseTokens(const QJsonArray &a_tokens, Network &a_network);
    void _parseWalletNetworkTokenData(const Wallet &a_wallet);
    void _emitNetworksList();
    void _cleanInvalidTokens();
    void _printWalletsData() const;

    QList<Wallet> m_wallets;
    QStringList m_networkList;
    QMap<QString, QelNodeWalletDataStruct::NetworkFee> m_networkFeeMap;
    QList<QelNodeWalletDataStruct::WalletToken> m_walletTokenList;
    QList<QelNodeWalletDataStruct::TokenBalance> m_tokenBalanceList;
    int m_currentNetwork = -1;
    int m_currentWallet = -1;
    int m_currentToken = -1;
};

#endif // QELNODEWALLETDATA_H
