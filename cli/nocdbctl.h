#ifndef NOCDBCTL_H
#define NOCDBCTL_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QJSEngine;

// The networks whose fee is still to be asked for, first in first out.
class NoCdbFeeRequestQueue
{
public:
    static NoCdbFeeRequestQueue *instance();
    void push(const QStringList &a_networks);
    // The first name, removed; an empty text when the queue is empty.
    QString pull();
    int size() const { return m_queue.size(); }

private:
    QStringList m_queue;
};

// Controller of the no-CDB payment mode: whether it is active and which server and
// transaction belong to it (kept in the setting "NoCdbData"), the user's choices backed
// by the node selection lists, and the one-at-a-time fee requests per network.
class NoCdbCtl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY sigActiveChanged)
    Q_PROPERTY(QString network READ network WRITE setNetwork NOTIFY sigNetworkChanged)
    Q_PROPERTY(QString wallet READ wallet WRITE setWallet NOTIFY sigWalletChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY sigTokenChanged)
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY sigUnitChanged)
    Q_PROPERTY(QString balance READ balance WRITE setBalance NOTIFY sigBalanceChanged)
public:
    static constexpr int c_saveDelayMs = 2000;

    static NoCdbCtl *instance();
    static NoCdbCtl *singletonProvider(QQmlEngine *, QJSEngine *) { return instance(); }
    ~NoCdbCtl() override;

    bool active() const;
    void setActive(bool a_value);
    QString network() const;
    void setNetwork(const QString &a_value = QString());
    QString wallet() const;
    void setWallet(const QString &a_value = QString());
    QString token() const;
    void setToken(const QString &a_value = QString());
    QString unit() const;
    void setUnit(const QString &a_value = QString());
    QString balance() const;
    void setBalance(const QString &a_value = QString());

    QString networkFromModel() const;
    QString walletFromModel() const;
    QString tokenFromModel() const;
    QString unitFromModel() const;

    QString serverName() const;
    QString serverAddress() const;
    QString currentTransactionHash() const;
    void setServerNameAndAddress(const QString &a_name, const QString &a_address);
    void setCurrentTransactionHash(const QString &a_hash);

    // Wires the wallet data and the node command to this controller; call once.
    void initConnections();

public slots:
    void slotOnTrOverviewConfirm();
    void slotOnTrOverviewActivated();
    void slotOnCmdNodeWalletsDataUpdated();
    void slotOnCmdNodeFeeData(const QJsonObject &a_data);
    void slotOnWalletDataNetworksList(const QStringList &a_list);
    void slotOnOrderListSelectOrder(const QString &a_hash);
    void slotOnLoginCreateCondTx();
    void slotOnNodeError(int a_code, const QString &a_message);

signals:
    void sigActiveChanged();
    void sigNetworkChanged();
    void sigWalletChanged();
    void sigTokenChanged();
    void sigUnitChanged();
    void sigBalanceChanged();
    void sigNetworkUpdated(QString a_value);
    void sigWalletUpdated(QString a_value);
    void sigTokenUpdated(QString a_value);
    void sigTokenValueUpdated(QString a_value);
    void sigUnitUpdated(QString a_value);
    void sigMaxValueUpdated(QString a_value);
    void sigMinValueUpdated(QString a_value);
    void sigOrderSelected(QString a_hash);
    void sigRequestNodeIPs(QString networkName, QJsonArray orderList);
    void sigOrderListLoaded();
    void sigOrderListAddressesUpdated();

private:
    NoCdbCtl();
    void _requestNetworkFee();

    class Private;
    std::unique_ptr<Private> p;
};

#endif // NOCDBCTL_H
