/*
 * Keeps the node order list model. setOrderListData turns a JSON array of orders into rows, keeps
 * only orders with the s_vpnServiceUid service uid, non-"0" units and a price unit, reselects the
 * earlier order by hash, and requests the IPs of the listed nodes. slotSetOrderAddresses later
 * fills each row's IP from a node-address map. data() serves rows by role, and setDisplayUnit
 * relabels the unit and divides the units for display. The selection is a row index;
 * currentOrder() gives an empty order when that index is out of range.
 */
#include "qelqmlmodelnodeorderlist.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "qelqmlmodelnodenetworkslist.h"

using QelQmlModelNode::OrderItem;

namespace {

// Captures the text inside the first parentheses. For example, "5 (2.5 X)" gives "2.5 X", and a
// price without parentheses gives an empty string.
const QRegularExpression scopesRegExp(QStringLiteral("\\(([^)]+)\\)"));

const QString s_vpnServiceUid = QStringLiteral("0x0000000000000001");

// Lets currentOrder() return a reference even when nothing is selected.
const OrderItem s_emptyOrder;

} // namespace

QString NodeOrderList::scopedPrice(const QString &a_price)
{
    QRegularExpressionMatch match = scopesRegExp.match(a_price);
    return match.hasMatch() ? match.captured(1) : QString();
}

struct QelQmlModelNodeOrderList::Private {
    QVector<OrderItem> orders;
    int currentIndex = -1;
    // The selected order's hash, kept across reloads until a loaded row matches it.
    QString savedHash;
    // Empty means rows show their own price unit and raw units.
    QString displayUnit;
    // Used only when displayUnit is set and the divisor is above 1.
    qint64 divisor = 1;
};

QelQmlModelNodeOrderList::QelQmlModelNodeOrderList(QObject *a_parent)
    : QAbstractListModel(a_parent),
      d(std::make_unique<Private>())
{
}

QelQmlModelNodeOrderList::~QelQmlModelNodeOrderList() = default;

int QelQmlModelNodeOrderList::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : d->orders.size();
}

int QelQmlModelNodeOrderList::columnCount(const QModelIndex &a_parent) const
{
    // Reports one column per role, although data() ignores the column.
    return a_parent.isValid() ? 0 : QelQmlModelNode::nodeFieldsMap.size();
}

QHash<int, QByteArray> QelQmlModelNodeOrderList::roleNames() const { return QelQmlModelNode::nodeFieldsMap; }

QVariant QelQmlModelNodeOrderList::data(const QModelIndex &a_index, int a_role) const
{
    if (!a_index.isValid() || a_index.row() >= d->orders.size())
        return QVariant();
    const OrderItem &row = d->orders.at(a_index.row());
    const bool scaled = !d->displayUnit.isEmpty();
    switch (a_role) {
    case QelQmlModelNode::LocationRole:
        return row.location;
    case QelQmlModelNode::NodeAddrRole:
        return row.nodeAddress;
    case QelQmlModelNode::PriceRole:
        return row.price;
    case QelQmlModelNode::PriceShortRole:
        return NodeOrderList::scopedPrice(row.price);
    case QelQmlModelNode::UnitsRole:
        return scaled ? d->displayUnit : row.priceUnit;
    case QelQmlModelNode::UnitsValueRole:
        if (scaled && d->divisor > 1)
            return QString::number(row.units.toULongLong() / quint64(d->divisor));
        return row.units;
    case QelQmlModelNode::ServerRole:
        return row.server;
    case QelQmlModelNode::HashRole:
        return row.hash;
    case QelQmlModelNode::IpAddressRole:
        return row.ipAddress;
    default:
        return QVariant();
    }
}

// Returns the first row with that location, or -1 when there is none.
int QelQmlModelNodeOrderList::indexOf(const QString &a_location) const
{
    for (int row = 0; row < d->orders.size(); ++row)
        if (d->orders.at(row).location == a_location)
            return row;
    return -1;
}

int QelQmlModelNodeOrderList::currentIndex() const { return d->currentIndex; }

void QelQmlModelNodeOrderList::setCurrentIndex(int a_index)
{
    // Setting the same index again emits nothing.
    if (a_index == d->currentIndex)
        return;
    d->currentIndex = a_index;
    emit sigCurrentIndexChanged();
    // An out-of-range index is still stored and announced, but no order is selected.
    if (a_index >= 0 && a_index < d->orders.size())
        emit sigOrderSelected(d->orders.at(a_index).hash);
}

int QelQmlModelNodeOrderList::length() const { return d->orders.size(); }

void QelQmlModelNodeOrderList::refresh()
{
    beginResetModel();
    endResetModel();
}

QString QelQmlModelNodeOrderList::hash() const { return currentOrder().hash; }

const OrderItem &QelQmlModelNodeOrderList::currentOrder() const
{
    if (d->currentIndex < 0 || d->currentIndex >= d->orders.size())
        return s_emptyOrder;
    return d->orders.at(d->currentIndex);
}

const QVector<OrderItem> &QelQmlModelNodeOrderList::orders() const { return d->orders; }

// Copies the rows, then uses the moving overload.
void QelQmlModelNodeOrderList::setOrders(const QVector<OrderItem> &a_rows) { setOrders(QVector<OrderItem>(a_rows)); }

// currentIndex is kept; currentOrder() treats an index past the new rows as no selection.
void QelQmlModelNodeOrderList::setOrders(QVector<OrderItem> &&a_rows)
{
    beginResetModel();
    d->orders = std::move(a_rows);
    endResetModel();
}

void QelQmlModelNodeOrderList::setOrderListData(const QJsonArray &a_list, bool a_loaded)
{
    beginResetModel();
    // Read before the rows change. An empty current hash leaves savedHash as it was, so an order
    // missing from this load is reselected when a later load contains it again.
    const QString currentHash = currentOrder().hash;
    if (!currentHash.isEmpty())
        d->savedHash = currentHash;

    QVector<OrderItem> rows;
    QStringList addresses; // each node once, in the order first seen
    int selectRow = -1;
    for (const QJsonValue &element : a_list) {
        const QJsonObject object = element.toObject();
        // Elements that are not objects, or have no "node_location", are skipped.
        if (!object.contains(QLatin1String("node_location")))
            continue;
        OrderItem row;
        row.location = object.value(QLatin1String("node_location")).toString();
        row.price = object.value(QLatin1String("price")).toString();
        row.priceUnit = object.value(QLatin1String("price_unit")).toString();
        row.units = object.value(QLatin1String("units")).toString();
        row.nodeAddress = object.value(QLatin1String("node_addr")).toString();
        row.hash = object.value(QLatin1String("hash")).toString();
        const QString srvUid = object.value(QLatin1String("srv_uid")).toString();
        // Orders of another service, with units "0", or with no price unit, are left out.
        if (srvUid != s_vpnServiceUid || row.units == QLatin1String("0") || row.priceUnit.isEmpty())
            continue;

        if (!d->savedHash.isEmpty() && d->savedHash == row.hash) {
            d->savedHash.clear();
            // The row index within the kept rows, taken before this row is appended.
            selectRow = rows.size();
        }
        // Each node address is kept once, in the order first seen.
        if (!addresses.contains(row.nodeAddress))
            addresses.append(row.nodeAddress);
        // The server column mirrors the location.
        row.server = row.location;
        rows.append(std::move(row));
    }
    d->orders = std::move(rows);
    endResetModel();
    // announced after the reset, so that a listener reads the new rows
    setCurrentIndex(selectRow);

    // The request carries the networks list's current network together with the distinct node
    // addresses.
    if (!addresses.isEmpty())
        emit sigRequestNodeIPs(QelQmlModelNodeNetworksList::instance()->network(),
                               QJsonArray::fromStringList(addresses));
    // slotSetData always passes true.
    if (a_loaded)
        emit sigOrderListLoaded();
}

void QelQmlModelNodeOrderList::slotSetData(const QJsonArray &a_list) { setOrderListData(a_list, true); }

void QelQmlModelNodeOrderList::slotSetOrderAddresses(const QJsonObject &a_list)
{
    beginResetModel();
    QHash<QString, QString> ipByNode;
    for (auto it = a_list.constBegin(); it != a_list.constEnd(); ++it)
        ipByNode.insert(it.key(), it.value().toString());
    for (OrderItem &row : d->orders)
        row.ipAddress = ipByNode.value(row.nodeAddress);
    endResetModel();
}

void QelQmlModelNodeOrderList::setDisplayUnit(const QString &a_unit, qint64 a_divisor)
{
    // Skips the update when both the unit and the divisor are unchanged.
    if (a_unit == d->displayUnit && a_divisor == d->divisor)
        return;
    d->displayUnit = a_unit;
    d->divisor = a_divisor;
    // Refreshes only the unit and units roles, from the first row to the last; an empty list emits
    // nothing.
    if (!d->orders.isEmpty())
        emit dataChanged(index(0, 0), index(d->orders.size() - 1, 0),
                         {QelQmlModelNode::UnitsRole, QelQmlModelNode::UnitsValueRole});
}

const QString &QelQmlModelNodeOrderList::displayUnit() const { return d->displayUnit; }

qint64 QelQmlModelNodeOrderList::divisor() const { return d->divisor; }
