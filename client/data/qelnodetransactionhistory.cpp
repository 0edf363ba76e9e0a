/*
 * Keeps the payment history as a Qt list model: each Transaction pairs an order (QelNodeOrderInfo)
 * with payment texts, a creation time and a signed flag. Role numbers are field numbers, so
 * s_roles names both the order's fields and the payment's, and data() picks a value by that
 * number. Each insertion or update changes the list and restarts a single-shot timer; when it
 * fires, the whole list is written as one JSON array through QelDataLocal's encrypted setting.
 * load() reads that setting back and replaces every row; the constructor calls it, and a pending
 * save is flushed at quit and in the destructor.
 */
#include "qelnodetransactionhistory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

#include "qeldatalocal.h"

const char *const QelNodeTransactionHistory::CreatedFormat = "hh:mm:ss dd.MM.yyyy";

namespace {

// Listed in FieldId order from IpAddress (18) to IsSigned (31): entry i is field 18 + i, which
// buildFieldMap, the role table and toJsonObject all assume.
const char *const s_paymentNames[] = {
    "ipAddress",  "network",  "wallet", "token",    "tokenValue", "unit",    "unitValue",
    "priceValue", "portions", "fee",    "totalFee", "totalValue", "created", "isSigned",
};
constexpr int s_paymentNameCount = int(sizeof(s_paymentNames) / sizeof(s_paymentNames[0]));
constexpr int s_firstPaymentId = int(FieldId::IpAddress);
// Fields 18..29 are plain texts reached through textField; 30 and 31 need their own conversions.
constexpr int s_lastTextId = int(FieldId::TotalValue);

QHash<QByteArray, FieldId> buildFieldMap()
{
    QHash<QByteArray, FieldId> map;
    for (int i = 0; i < s_paymentNameCount; ++i)
        map.insert(s_paymentNames[i], static_cast<FieldId>(s_firstPaymentId + i));
    return map;
}

const QHash<QByteArray, FieldId> s_fieldMap = buildFieldMap();

// filled by the first history constructed; shared by every instance
QHash<int, QByteArray> s_roles;

// Returned by current() when no valid row is selected, so the caller gets a reference to a
// default, empty transaction.
const QelNodeTransactionHistory::Transaction s_emptyTransaction;

QelNodeTransactionHistory *s_instance = nullptr;

QString formatCreated(const QDateTime &a_time)
{
    // An invalid time is written as an empty text, and an empty text read back gives an invalid
    // time again, so an unset time stays unset.
    return a_time.isValid() ? a_time.toString(QLatin1String(QelNodeTransactionHistory::CreatedFormat)) : QString();
}

} // namespace

/* Transaction */

QString *QelNodeTransactionHistory::Transaction::textField(FieldId a_id)
{
    // The non-const overload reuses the const switch; this object is not const here, so casting
    // away const from the returned pointer is allowed.
    return const_cast<QString *>(static_cast<const Transaction *>(this)->textField(a_id));
}

const QString *QelNodeTransactionHistory::Transaction::textField(FieldId a_id) const
{
    switch (a_id) {
    case FieldId::IpAddress:
        return &ipAddress;
    case FieldId::Network:
        return &network;
    case FieldId::Wallet:
        return &wallet;
    case FieldId::Token:
        return &token;
    case FieldId::TokenValue:
        return &tokenValue;
    case FieldId::Unit:
        return &unit;
    case FieldId::UnitValue:
        return &unitValue;
    case FieldId::PriceValue:
        return &priceValue;
    case FieldId::Portions:
        return &portions;
    case FieldId::Fee:
        return &fee;
    case FieldId::TotalFee:
        return &totalFee;
    case FieldId::TotalValue:
        return &totalValue;
    default:
        return nullptr;
    }
}

QJsonObject QelNodeTransactionHistory::Transaction::toJsonObject() const
{
    QJsonObject object;
    object.insert(QStringLiteral("info"), info.toJsonObject());
    // Index id - 18 maps field 18 (ipAddress) to name 0, through field 29 (totalValue) at name 11.
    for (int id = s_firstPaymentId; id <= s_lastTextId; ++id)
        object.insert(QLatin1String(s_paymentNames[id - s_firstPaymentId]), *textField(static_cast<FieldId>(id)));
    object.insert(QStringLiteral("created"), formatCreated(created));
    object.insert(QStringLiteral("isSigned"), isSigned);
    return object;
}

void QelNodeTransactionHistory::Transaction::fromJson(const QJsonObject &a_object)
{
    // Keys are matched one by one; members whose keys are absent keep their values, and unknown
    // keys are skipped.
    for (auto it = a_object.constBegin(); it != a_object.constEnd(); ++it) {
        if (it.key() == QLatin1String("info")) {
            info.fromJson(it.value().toObject());
            continue;
        }
        auto found = s_fieldMap.constFind(it.key().toUtf8());
        if (found == s_fieldMap.constEnd())
            continue;
        switch (found.value()) {
        case FieldId::Created:
            // A text not in CreatedFormat gives an invalid QDateTime.
            created = QDateTime::fromString(it.value().toString(), QLatin1String(CreatedFormat));
            break;
        case FieldId::IsSigned:
            // Only a JSON true sets the flag; a string "true" or the number 1 reads as false.
            isSigned = it.value().isBool() && it.value().toBool();
            break;
        default:
            *textField(found.value()) = it.value().toString();
            break;
        }
    }
}

/* QelNodeTransactionHistory */

QelNodeTransactionHistory *QelNodeTransactionHistory::instance()
{
    // Created without a parent on first use; the destroyed connection clears the pointer so that a
    // later call makes a new instance.
    if (!s_instance) {
        s_instance = new QelNodeTransactionHistory(nullptr);
        QObject::connect(s_instance, &QObject::destroyed, [] { s_instance = nullptr; });
    }
    return s_instance;
}

QelNodeTransactionHistory::QelNodeTransactionHistory(QObject *a_parent)
    : QAbstractListModel(a_parent)
{
    load();
    // The order's map supplies numbers 1..17 in both spellings, so roles 4 and 13 are named
    // nodeAddress and node_addr; payment names take 18..31.
    if (s_roles.isEmpty()) {
        const auto &orderFields = QelNodeOrderInfo::fields();
        for (auto it = orderFields.constBegin(); it != orderFields.constEnd(); ++it)
            s_roles.insert(int(it.value()), it.key());
        for (int i = 0; i < s_paymentNameCount; ++i)
            s_roles.insert(s_firstPaymentId + i, s_paymentNames[i]);
    }
    // A payment recorded just before the program quits must not wait for a
    // timer that will never fire.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QelNodeTransactionHistory::_flushPendingSave);
}

QelNodeTransactionHistory::~QelNodeTransactionHistory()
{
    // A change still waiting on the timer is written now, since the timer goes away with this
    // object; the timer has no parent, so it is deleted by hand.
    _flushPendingSave();
    delete m_saveTimer;
}

void QelNodeTransactionHistory::setCurrentIndex(int a_index)
{
    if (a_index == m_currentIndex)
        return;
    m_currentIndex = a_index;
    emit currentIndexChanged();
}

const QelNodeTransactionHistory::Transaction &QelNodeTransactionHistory::current() const
{
    // setCurrentIndex checks no bounds, so the check is made here.
    if (m_currentIndex < 0 || m_currentIndex >= m_entries.size())
        return s_emptyTransaction;
    return m_entries.at(m_currentIndex);
}

int QelNodeTransactionHistory::indexOf(const QString &a_hash) const
{
    // Linear search by order hash: returns the first matching row, or -1.
    for (int row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).info.hash() == a_hash)
            return row;
    return -1;
}

void QelNodeTransactionHistory::_insertAt(int a_row, Transaction &&a_item)
{
    // beginInsertRows and endInsertRows bracket the change so that attached views add exactly one
    // row.
    beginInsertRows(QModelIndex(), a_row, a_row);
    m_entries.insert(a_row, std::move(a_item));
    endInsertRows();
}

void QelNodeTransactionHistory::append(const Transaction &a_item) { append(Transaction(a_item)); }

void QelNodeTransactionHistory::append(Transaction &&a_item)
{
    int row = m_entries.size();
    _insertAt(row, std::move(a_item));
    // The new row becomes current; with 3 rows already present, append makes row 3 current.
    setCurrentIndex(row);
    _delayedSave();
}

void QelNodeTransactionHistory::prepend(const Transaction &a_item) { prepend(Transaction(a_item)); }

void QelNodeTransactionHistory::prepend(Transaction &&a_item)
{
    _insertAt(0, std::move(a_item));
    setCurrentIndex(0);
    _delayedSave();
}

void QelNodeTransactionHistory::insert(int a_row, const Transaction &a_item) { insert(a_row, Transaction(a_item)); }

void QelNodeTransactionHistory::insert(int a_row, Transaction &&a_item)
{
    // Unlike append and prepend, insert leaves currentIndex as it is.
    _insertAt(a_row, std::move(a_item));
    _delayedSave();
}

void QelNodeTransactionHistory::insert(iterator a_pos, const Transaction &a_item)
{
    insert(int(a_pos - m_entries.begin()), Transaction(a_item));
}

void QelNodeTransactionHistory::insert(iterator a_pos, Transaction &&a_item)
{
    insert(int(a_pos - m_entries.begin()), std::move(a_item));
}

void QelNodeTransactionHistory::itemUpdated(int a_row)
{
    QModelIndex cell = index(a_row, 0);
    // An empty role list tells views that every role of the row may have changed.
    emit dataChanged(cell, cell, {});
    _delayedSave();
}

int QelNodeTransactionHistory::rowCount(const QModelIndex &a_parent) const
{
    // a flat list: an entry has no children, or views would recurse into it
    return a_parent.isValid() ? 0 : m_entries.size();
}

QVariant QelNodeTransactionHistory::data(const QModelIndex &a_index, int a_role) const
{
    if (!a_index.isValid() || a_index.row() >= m_entries.size())
        return QVariant();
    const Transaction &entry = m_entries.at(a_index.row());
    // The low byte selects a payment field (18..31); any other number is looked up whole in
    // s_roles to name an order field. Example: role 13 maps to "node_addr", which value() folds
    // onto nodeAddress; a role with no entry, such as Qt::DisplayRole (0), gives an empty name and
    // so an empty text.
    auto id = static_cast<FieldId>(a_role & 0xFF);
    if (const QString *text = entry.textField(id))
        return *text;
    if (id == FieldId::Created)
        return formatCreated(entry.created);
    if (id == FieldId::IsSigned)
        return entry.isSigned;
    return entry.info.value(s_roles.value(a_role));
}

QHash<int, QByteArray> QelNodeTransactionHistory::roleNames() const { return s_roles; }

void QelNodeTransactionHistory::save() const
{
    QJsonArray array;
    for (const Transaction &entry : m_entries)
        array.append(entry.toJsonObject());

    QByteArray stored;
    QDataStream stream(&stored, QIODevice::WriteOnly);
    // The JSON text is wrapped as a length-prefixed QByteArray; load() unwraps it with the
    // matching >>.
    stream << QJsonDocument(array).toJson(QJsonDocument::Compact);

    // The whole list is rewritten on each save, so the cost grows with the number of entries.
    QelDataLocal::instance()->saveEncryptedSetting(NODE_ORDER_HISTORY, stored);
}

void QelNodeTransactionHistory::load()
{
    beginResetModel();

    QByteArray decrypted, text;
    // If nothing is stored or the read fails, text stays empty, parses to an empty array, and the
    // model ends up with no rows.
    if (QelDataLocal::instance()->loadEncryptedSettingString(NODE_ORDER_HISTORY, decrypted)) {
        QDataStream stream(decrypted);
        stream >> text;
    }
    const QJsonArray array = QJsonDocument::fromJson(text).array();

    // Old rows are dropped between beginResetModel and endResetModel, so views reload everything.
    m_entries.clear();
    for (const QJsonValue &element : array) {
        Transaction entry;
        entry.fromJson(element.toObject());
        m_entries.append(std::move(entry));
    }

    endResetModel();
}

void QelNodeTransactionHistory::_delayedSave()
{
    if (!m_saveTimer) {
        // The timer has no parent; the destructor deletes it.
        m_saveTimer = new QTimer();
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setInterval(SaveDelayMs);
        connect(m_saveTimer, &QTimer::timeout, this, &QelNodeTransactionHistory::save);
    }
    // start() restarts a running timer, so changes at 0, 500 and 1500 ms give one save at 3500 ms.
    m_saveTimer->start();
}

void QelNodeTransactionHistory::_flushPendingSave()
{
    // Saves only when a change is still waiting; if the timer has already fired, nothing is
    // written again.
    if (m_saveTimer && m_saveTimer->isActive()) {
        m_saveTimer->stop();
        save();
    }
}
