/*
 * Holds the payment summary in one file-scope QJsonArray built once, in which each row's position
 * equals its FieldId. Every instance reads that same array through data(). The value and tooltip
 * setters edit it by copying a row object, changing one key and writing the row back. Nothing is
 * announced until refresh() resets the model. data() maps roles to JSON keys through s_roles, so
 * it returns whatever the row holds under that key and an invalid variant for keys the row lacks.
 */
#include "qelqmlmodelnodetransactionoverview.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

using Overview = QelQmlModelNodeTransactionOverview;

namespace {

// Role numbers are the Field values 0 to 5, and data() uses the byte string as the JSON key, so
// these strings must match the keys that makeRow writes.
const QHash<int, QByteArray> s_roles = {
    {int(Overview::Field::id), "id"},       {int(Overview::Field::name), "name"},
    {int(Overview::Field::value), "value"}, {int(Overview::Field::type), "type"},
    {int(Overview::Field::icon), "icon"},   {int(Overview::Field::tooltip), "tooltip"},
};

const QString s_copyIcon = QStringLiteral("qrc:/qelqml-forms-asset/ic_trov_copy.png");
const QString s_editIcon = QStringLiteral("qrc:/qelqml-forms-asset/ic_trov_edit.png");
// This is the initial value of every named row until setValue replaces it.
const QString s_placeholder = QStringLiteral("TEST");

/* one row; an empty name means a separator, which has only an id and a type */
QJsonObject makeRow(Overview::FieldId a_id, Overview::FieldType a_type, const char *a_name = "", bool a_tooltip = false,
                    const QString &a_icon = QString())
{
    // Separator rows get only an id and a type, and setRowMember refuses keys a row lacks, so a
    // separator can never gain a value or tooltip.
    QJsonObject row{{QStringLiteral("id"), int(a_id)}, {QStringLiteral("type"), int(a_type)}};
    if (*a_name) {
        row.insert(QStringLiteral("name"), QLatin1String(a_name));
        row.insert(QStringLiteral("value"), s_placeholder);
    }
    if (a_tooltip)
        row.insert(QStringLiteral("tooltip"), QString(""));
    if (!a_icon.isEmpty())
        row.insert(QStringLiteral("icon"), a_icon);
    return row;
}

QJsonArray buildRows()
{
    using Id = Overview::FieldId;
    using Type = Overview::FieldType;
    // The order must follow FieldId because lookups index by the enum value, e.g. Unit (5) reads
    // element 5; adding a row here without adding it to the enum shifts every lookup after it.
    return {
        makeRow(Id::ServerLocation, Type::NormalValue, "Server location:"),
        makeRow(Id::Address, Type::ValueWithButton, "IP:", true, s_copyIcon),
        makeRow(Id::Network, Type::NormalValue, "Network:"),
        makeRow(Id::PaymentWallet, Type::NormalValue, "Payment wallet:"),
        makeRow(Id::AvailableBalance, Type::NormalValueTooltip, "Available:", true),
        makeRow(Id::Unit, Type::ValueWithButton, "Unit:", true, s_editIcon),
        makeRow(Id::UnitPricePortion, Type::NormalValueTooltip, "Unit price portion:", true),
        makeRow(Id::PaymentPortions, Type::NormalValue, "Payment portions:"),
        makeRow(Id::_separator1, Type::Separator),
        makeRow(Id::FeePerPortion, Type::NormalValueTooltip, "Fee per portion:", true),
        makeRow(Id::TotalFee, Type::NormalValueTooltip, "Total fee:", true),
        makeRow(Id::_separator3, Type::Separator),
        makeRow(Id::Total, Type::TotalNameAndValue, "Total:", true),
    };
}

// The array is built during static initialisation and never rebuilt, so values set through one
// instance are still there after it is destroyed.
QJsonArray s_data = buildRows();

constexpr int s_rowCount = int(Overview::FieldId::SIZE);

// Lookups are bounded to 0..12 because SIZE is 13, so FieldId::SIZE itself or an out-of-range id
// cast from an int is rejected.
bool validRow(int a_row) { return a_row >= 0 && a_row < s_rowCount; }

QVariant rowMember(Overview::FieldId a_id, const QString &a_key)
{
    if (!validRow(int(a_id)))
        return QVariant();
    const QJsonObject row = s_data.at(int(a_id)).toObject();
    // The result is a QVariant holding a QJsonValue, unlike data(), which converts with toVariant.
    return row.contains(a_key) ? QVariant::fromValue(row.value(a_key)) : QVariant();
}

void setRowMember(Overview::FieldId a_id, const QString &a_key, const QVariant &a_value)
{
    if (!validRow(int(a_id)))
        return;
    // at() returns a copy, so the row is edited as a local object and written back with replace.
    QJsonObject row = s_data.at(int(a_id)).toObject();
    if (!row.contains(a_key))
        return;
    row.insert(a_key, QJsonValue::fromVariant(a_value));
    s_data.replace(int(a_id), row);
}

} // namespace

QelQmlModelNodeTransactionOverview::QelQmlModelNodeTransactionOverview(QObject *a_parent)
    : QAbstractTableModel(a_parent)
{
    setObjectName(QStringLiteral("QelQmlModelNodeTransactionOverview"));
}

int QelQmlModelNodeTransactionOverview::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : s_rowCount;
}

int QelQmlModelNodeTransactionOverview::columnCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : s_roles.size();
}

QVariant QelQmlModelNodeTransactionOverview::data(const QModelIndex &a_index, int a_role) const
{
    if (!a_index.isValid() || !validRow(a_index.row()) || !s_roles.contains(a_role))
        return QVariant();
    // A key the row lacks yields an undefined JSON value, which toVariant turns into an invalid
    // QVariant.
    return s_data.at(a_index.row()).toObject().value(QLatin1String(s_roles.value(a_role))).toVariant();
}

QHash<int, QByteArray> QelQmlModelNodeTransactionOverview::roleNames() const { return s_roles; }

bool QelQmlModelNodeTransactionOverview::setCurrentIndex(int a_index)
{
    // The current row is not checked against the 13 rows; it only changes, and signals, when it
    // differs from the stored one.
    if (a_index == m_currentIndex)
        return false;
    m_currentIndex = a_index;
    emit sigCurrentIndexChanged();
    return true;
}

QVariant QelQmlModelNodeTransactionOverview::value(FieldId a_id) const
{
    return rowMember(a_id, QStringLiteral("value"));
}

void QelQmlModelNodeTransactionOverview::setValue(FieldId a_id, QVariant a_value)
{
    setRowMember(a_id, QStringLiteral("value"), a_value);
}

QVariant QelQmlModelNodeTransactionOverview::tooltip(FieldId a_id) const
{
    return rowMember(a_id, QStringLiteral("tooltip"));
}

void QelQmlModelNodeTransactionOverview::setTooltip(FieldId a_id, QVariant a_value)
{
    setRowMember(a_id, QStringLiteral("tooltip"), a_value);
}

void QelQmlModelNodeTransactionOverview::refresh()
{
    // The reset makes views re-read every row, which is needed because setValue and setTooltip
    // emit no dataChanged.
    beginResetModel();
    endResetModel();
}
