/*
 * Fills the role table that maps each Role value to the field name views read it by; the order
 * list returns this table from roleNames().
 */
#include "qelqmlmodelnode.h"

namespace QelQmlModelNode {

const QHash<int, QByteArray> nodeFieldsMap = {
    {LocationRole, "location"},   {NodeAddrRole, "node_addr"},
    {PriceRole, "price"},         {PriceShortRole, "priceShort"},
    {UnitsRole, "units"},         {UnitsValueRole, "units_value"},
    {ServerRole, "server"},       {HashRole, "hash"},
    {IpAddressRole, "ipAddress"}, {NameRole, "name"},
    {ValueRole, "value"},         {MiscRole, "misc"},
    {NetworkRole, "network"},     {WalletRole, "wallet"},
};

} // namespace QelQmlModelNode
