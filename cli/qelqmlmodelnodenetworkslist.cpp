/*
 * Shows the wallet data's network names as a flat list model. Rows are read directly from
 * QelNodeWalletData on each call, only NameRole carries data, and every row passes the filter.
 * network() returns the name at the current row, or s_dummyString when there is no valid current
 * row.
 */
#include "qelqmlmodelnodenetworkslist.h"

#include "qelnodewalletdata.h"
#include "qelqmlmodelnode.h"

QelQmlModelNodeNetworksList::QelQmlModelNodeNetworksList(QObject *a_parent)
    : QelQmlModelNodeSelectionList(-1, a_parent)
{
}

int QelQmlModelNodeNetworksList::rowCount(const QModelIndex &a_parent) const
{
    // The count follows the wallet data directly, so views see a change only after a model reset.
    return a_parent.isValid() ? 0 : QelNodeWalletData::instance()->networkList().size();
}

QVariant QelQmlModelNodeNetworksList::data(const QModelIndex &a_index, int a_role) const
{
    const QStringList &rows = QelNodeWalletData::instance()->networkList();
    // Also checks the row against the live list, which may be shorter than when the view counted
    // it.
    if (!a_index.isValid() || a_index.row() >= rows.size())
        return QVariant();
    if (a_role == QelQmlModelNode::NameRole)
        return rows.at(a_index.row());
    return QVariant();
}

bool QelQmlModelNodeNetworksList::filterAcceptsRow(int a_row, QString a_filter) const
{
    Q_UNUSED(a_row)
    Q_UNUSED(a_filter)
    return true;
}

QString QelQmlModelNodeNetworksList::network() const
{
    int row = _validCurrent();
    // A negative row means there is no usable selection.
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::NameRole);
}
