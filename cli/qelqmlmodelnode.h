#ifndef QELQMLMODELNODE_H
#define QELQMLMODELNODE_H

#include <QByteArray>
#include <QHash>
#include <QString>

class QQmlEngine;
class QJSEngine;

/* What the node list models share: the role table of the order list and the
 * selection lists, and one row of the order list. */
namespace QelQmlModelNode {

enum Role {
    LocationRole = 0,
    NodeAddrRole,
    PriceRole,
    PriceShortRole,
    UnitsRole,
    UnitsValueRole,
    ServerRole,
    HashRole,
    IpAddressRole,
    NameRole,
    ValueRole,
    MiscRole,
    NetworkRole,
    WalletRole,
};

extern const QHash<int, QByteArray> nodeFieldsMap;

struct OrderItem {
    QString location;
    QString price;
    QString priceUnit;
    QString units; // amount of service the order sells, in its price unit
    QString server;
    QString nodeAddress;
    QString hash;
    QString ipAddress;
};

} // namespace QelQmlModelNode

#endif // QELQMLMODELNODE_H
