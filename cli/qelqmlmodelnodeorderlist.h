#ifndef QELQMLMODELNODEORDERLIST_H
#define QELQMLMODELNODEORDERLIST_H

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QVector>
#include <memory>

#include "qelqmlmodelnode.h"
#include "qelqmlmodelnodesingleton.h"

namespace NodeOrderList {
/* the text inside the first parentheses of a price, "" when there are none */
QString scopedPrice(const QString &a_price);
} // namespace NodeOrderList

/* The orders a search found, with the IP address of each order's node and a
 * selected row that follows its order across reloads. */
class QelQmlModelNodeOrderList : public QAbstractListModel, public QelQmlModelNodeSingleton<QelQmlModelNodeOrderList>
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY sigCurrentIndexChanged)

public:
    explicit QelQmlModelNodeOrderList(QObject *a_parent = nullptr);
    ~QelQmlModelNodeOrderList() override;

    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &a_index, int a_role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int indexOf(const QString &a_location) const;
    Q_INVOKABLE int currentIndex() const;
    Q_INVOKABLE void setCurrentIndex(int a_index);
    Q_INVOKABLE int length() const;
    Q_INVOKABLE void refresh();

    QString hash() const;
    const QelQmlModelNode::OrderItem &currentOrder() const;
    const QVector<QelQmlModelNode::OrderItem> &orders() const;
    void setOrders(const QVector<QelQmlModelNode::OrderItem> &a_rows);
    void setOrders(QVector<QelQmlModelNode::OrderItem> &&a_rows);

    /* Keeps the orders of the VPN service (srv_uid 0x0000000000000001) that
     * sell a non-zero amount in a named unit; asks for the IP addresses of
     * their nodes. */
    void setOrderListData(const QJsonArray &a_list, bool a_loaded);

    /* Display of amounts, set by the order-list proxy: when the unit is set,
     * it is shown instead of each row's price unit and amounts are divided by
     * the divisor (when it is greater than 1). */
    void setDisplayUnit(const QString &a_unit, qint64 a_divisor);
    const QString &displayUnit() const;
    qint64 divisor() const;

public slots:
    void slotSetData(const QJsonArray &a_list);
    void slotSetOrderAddresses(const QJsonObject &a_list);

signals:
    void sigCurrentIndexChanged();
    void sigNetworkChanged();
    void sigWalletChanged();
    void sigTokenChanged();
    void sigUnitChanged();
    void sigBalanceChanged();
    void sigOrderSelected(QString a_hash);
    void sigRequestNodeIPs(QString networkName, QJsonArray orderList);
    void sigOrderListLoaded();
    void sigOrderListAddressesUpdated();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif // QELQMLMODELNODEORDERLIST_H
