/*
 * Maps an order's twelve text fields to their JSON keys and back, and carries them through
 * QDataStream and QDebug. Every access by name goes through s_fieldMap to a FieldId, then through
 * _slot to an index in m_fields, so a snake_case alias and its camelCase twin reach the same
 * stored text. Output uses only the camelCase names in s_camelNames, while input accepts both
 * spellings. A stream carries the order as one compact JSON text.
 */
#include "qelnodeorderinfo.h"

#include <QDataStream>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Indexed by FieldId - 1, so this order must match the enum from Direction to Version;
// toJsonObject and the debug output both rely on it.
const char *const s_camelNames[QelNodeOrderInfo::FieldCount] = {
    "direction", "ext",       "hash",   "nodeAddress", "nodeLocation", "pkey",
    "price",     "priceUnit", "srvUid", "txCondHash",  "units",        "version",
};

QHash<QByteArray, QelNodeOrderInfo::FieldId> buildFieldMap()
{
    QHash<QByteArray, QelNodeOrderInfo::FieldId> map;
    for (int i = 0; i < QelNodeOrderInfo::FieldCount; ++i)
        map.insert(s_camelNames[i], static_cast<QelNodeOrderInfo::FieldId>(i + 1));
    // The aliases get their own numbers (13..17), so every spelling stays a distinct key with its
    // own number; _slot folds them back onto fields 4, 5, 8, 9 and 10.
    map.insert("node_addr", QelNodeOrderInfo::NodeAddrAlias);
    map.insert("node_location", QelNodeOrderInfo::NodeLocationAlias);
    map.insert("price_unit", QelNodeOrderInfo::PriceUnitAlias);
    map.insert("srv_uid", QelNodeOrderInfo::SrvUidAlias);
    map.insert("tx_cond_hash", QelNodeOrderInfo::TxCondHashAlias);
    return map;
}

const QHash<QByteArray, QelNodeOrderInfo::FieldId> s_fieldMap = buildFieldMap();

// Returned by reference for unknown fields, so it needs static storage rather than a temporary.
const QString s_emptyValue;

} // namespace

int QelNodeOrderInfo::_slot(FieldId a_id)
{
    // Example: NodeAddrAlias (13) gives NodeAddress - 1 = 3, Price (7) gives 6, and InvalidField
    // (0) or any number above 17 gives -1.
    switch (a_id) {
    case NodeAddrAlias:
        return NodeAddress - 1;
    case NodeLocationAlias:
        return NodeLocation - 1;
    case PriceUnitAlias:
        return PriceUnit - 1;
    case SrvUidAlias:
        return SrvUid - 1;
    case TxCondHashAlias:
        return TxCondHash - 1;
    default:
        if (a_id >= Direction && a_id <= Version)
            return a_id - 1;
        return -1;
    }
}

const QString &QelNodeOrderInfo::value(FieldId a_id) const
{
    int slot = _slot(a_id);
    return slot < 0 ? s_emptyValue : m_fields[slot];
}

void QelNodeOrderInfo::setValue(FieldId a_id, const QString &a_value)
{
    int slot = _slot(a_id);
    if (slot >= 0)
        m_fields[slot] = a_value;
}

void QelNodeOrderInfo::setValue(FieldId a_id, QString &&a_value)
{
    int slot = _slot(a_id);
    if (slot >= 0)
        m_fields[slot] = std::move(a_value);
}

const QString &QelNodeOrderInfo::value(const QByteArray &a_name) const
{
    return value(s_fieldMap.value(a_name, InvalidField));
}

void QelNodeOrderInfo::setValue(const QByteArray &a_name, const QString &a_value)
{
    setValue(s_fieldMap.value(a_name, InvalidField), a_value);
}

void QelNodeOrderInfo::setValue(const QByteArray &a_name, QString &&a_value)
{
    setValue(s_fieldMap.value(a_name, InvalidField), std::move(a_value));
}

const QHash<QByteArray, QelNodeOrderInfo::FieldId> &QelNodeOrderInfo::fields() { return s_fieldMap; }

QJsonObject QelNodeOrderInfo::toJsonObject() const
{
    QJsonObject object;
    // Only the twelve camelCase keys are written, so a record read with snake_case keys is written
    // back in camelCase.
    for (int i = 0; i < FieldCount; ++i)
        object.insert(QLatin1String(s_camelNames[i]), m_fields[i]);
    return object;
}

void QelNodeOrderInfo::fromJson(const QJsonObject &a_object)
{
    // QJsonObject iterates in ascending key order, so a snake_case alias
    // ("node_addr") is applied after its camelCase twin and wins.
    for (auto it = a_object.constBegin(); it != a_object.constEnd(); ++it)
        setValue(it.key().toUtf8(), it.value().toString());
}

void QelNodeOrderInfo::fromJson(const QJsonObject &a_object, QelNodeOrderInfo &a_record)
{
    a_record.fromJson(a_object);
}

QDataStream &operator<<(QDataStream &a_stream, const QelNodeOrderInfo &a_info)
{
    // The JSON text goes in as one QByteArray, which QDataStream writes with a length prefix;
    // operator>> reads it back the same way.
    a_stream << QJsonDocument(a_info.toJsonObject()).toJson(QJsonDocument::Compact);
    return a_stream;
}

QDataStream &operator>>(QDataStream &a_stream, QelNodeOrderInfo &a_info)
{
    QByteArray text;
    a_stream >> text;
    // Text that is not a JSON object parses to an empty object, which sets nothing, so a_info
    // keeps whatever it held before.
    a_info.fromJson(QJsonDocument::fromJson(text).object());
    return a_stream;
}

QDebug operator<<(QDebug a_debug, const QelNodeOrderInfo &a_info)
{
    // nospace keeps the field list tight; space() at the end restores the usual spacing for
    // whatever the caller streams next.
    a_debug.nospace() << "OrderInfo(";
    for (int i = 0; i < QelNodeOrderInfo::FieldCount; ++i) {
        if (i > 0)
            a_debug << ", ";
        a_debug << s_camelNames[i] << ":" << a_info.value(static_cast<QelNodeOrderInfo::FieldId>(i + 1));
    }
    a_debug << ")";
    return a_debug.space();
}
