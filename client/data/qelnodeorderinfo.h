#ifndef QELNODEORDERINFO_H
#define QELNODEORDERINFO_H

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

class QDataStream;
class QDebug;

/* One order published by a blockchain node: an offer of VPN service at a price.
 * Twelve texts kept exactly as received; nothing is parsed or validated.
 * This class owns the JSON keys of an order for the whole client: written in
 * camelCase, read in camelCase and in the node's snake_case spellings. */
class QelNodeOrderInfo
{
public:
    /* 1..12 are the fields; 13..17 are the snake_case aliases of 4, 5, 8, 9, 10 */
    enum FieldId : quint8 {
        InvalidField = 0,
        Direction = 1,
        Ext,
        Hash,
        NodeAddress,
        NodeLocation,
        Pkey,
        Price,
        PriceUnit,
        SrvUid,
        TxCondHash,
        Units,
        Version,
        NodeAddrAlias,
        NodeLocationAlias,
        PriceUnitAlias,
        SrvUidAlias,
        TxCondHashAlias,
    };

    static constexpr int FieldCount = 12;

    QelNodeOrderInfo() = default;
    QelNodeOrderInfo(const QelNodeOrderInfo &) = default;
    QelNodeOrderInfo(QelNodeOrderInfo &&) = default;
    QelNodeOrderInfo &operator=(const QelNodeOrderInfo &) = default;
    QelNodeOrderInfo &operator=(QelNodeOrderInfo &&) = default;

    const QString &direction() const { return m_fields[0]; }
    const QString &ext() const { return m_fields[1]; }
    const QString &hash() const { return m_fields[2]; }
    const QString &nodeAddress() const { return m_fields[3]; }
    const QString &nodeLocation() const { return m_fields[4]; }
    const QString &pkey() const { return m_fields[5]; }
    const QString &price() const { return m_fields[6]; }
    const QString &priceUnit() const { return m_fields[7]; }
    const QString &srvUid() const { return m_fields[8]; }
    const QString &txCondHash() const { return m_fields[9]; }
    const QString &units() const { return m_fields[10]; }
    const QString &version() const { return m_fields[11]; }

    void setDirection(const QString &a_value) { m_fields[0] = a_value; }
    void setExt(const QString &a_value) { m_fields[1] = a_value; }
    void setHash(const QString &a_value) { m_fields[2] = a_value; }
    void setNodeAddress(const QString &a_value) { m_fields[3] = a_value; }
    void setNodeLocation(const QString &a_value) { m_fields[4] = a_value; }
    void setPkey(const QString &a_value) { m_fields[5] = a_value; }
    void setPrice(const QString &a_value) { m_fields[6] = a_value; }
    void setPriceUnit(const QString &a_value) { m_fields[7] = a_value; }
    void setSrvUid(const QString &a_value) { m_fields[8] = a_value; }
    void setTxCondHash(const QString &a_value) { m_fields[9] = a_value; }
    void setUnits(const QString &a_value) { m_fields[10] = a_value; }
    void setVersion(const QString &a_value) { m_fields[11] = a_value; }

    /* An unknown number (or name) reads as one shared empty string and is
     * ignored when set. */
    const QString &value(FieldId a_id) const;
    void setValue(FieldId a_id, const QString &a_value);
    void setValue(FieldId a_id, QString &&a_value);
    const QString &value(const QByteArray &a_name) const;
    void setValue(const QByteArray &a_name, const QString &a_value);
    void setValue(const QByteArray &a_name, QString &&a_value);

    /* name -> field number, 17 entries (camelCase names and snake_case aliases) */
    static const QHash<QByteArray, FieldId> &fields();

    QJsonObject toJsonObject() const;
    /* Applies the members in key order; absent keys keep their values, a value
     * that is not a JSON string stores an empty text. */
    void fromJson(const QJsonObject &a_object);
    static void fromJson(const QJsonObject &a_object, QelNodeOrderInfo &a_record);

private:
    /* index = FieldId of the camelCase field - 1, or -1 for no field */
    static int _slot(FieldId a_id);

    QString m_fields[FieldCount];
};

QDataStream &operator<<(QDataStream &a_stream, const QelNodeOrderInfo &a_info);
QDataStream &operator>>(QDataStream &a_stream, QelNodeOrderInfo &a_info);
QDebug operator<<(QDebug a_debug, const QelNodeOrderInfo &a_info);

#endif // QELNODEORDERINFO_H
