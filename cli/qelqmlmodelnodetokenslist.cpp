/*
 * Presents the token balances held by the shared wallet data as selectable rows. Every call reads
 * QelNodeWalletData::instance()->tokenBalanceList() directly, and nothing here signals when that
 * list changes; refresh() resets views. The current row is a source row, starting at -1, and the
 * getters return an empty string while it names no row.
 */
#include "qelqmlmodelnodetokenslist.h"

#include "qelnodewalletdata.h"
#include "qelqmlmodelnode.h"

QelQmlModelNodeTokensList::QelQmlModelNodeTokensList(QObject *a_parent)
    : QelQmlModelNodeSelectionList(-1, a_parent)
{
}

int QelQmlModelNodeTokensList::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : QelNodeWalletData::instance()->tokenBalanceList().size();
}

QVariant QelQmlModelNodeTokensList::data(const QModelIndex &a_index, int a_role) const
{
    const auto &rows = QelNodeWalletData::instance()->tokenBalanceList();
    // A row past the end, which is possible when the wallet list shrank before a reset, gives an
    // invalid variant.
    if (!a_index.isValid() || a_index.row() >= rows.size())
        return QVariant();
    const auto &row = rows.at(a_index.row());
    switch (a_role) {
    case QelQmlModelNode::NameRole:
        return row.token;
    case QelQmlModelNode::ValueRole:
        return row.balance;
    case QelQmlModelNode::MiscRole:
        // MiscRole joins network and wallet, e.g. "net1:w1", which is the text filterAcceptsRow
        // compares against.
        return QStringLiteral("%1:%2").arg(row.network, row.wallet);
    default:
        return QVariant();
    }
}

bool QelQmlModelNodeTokensList::filterAcceptsRow(int a_row, QString a_filter) const
{
    // Only an exact match passes, so "net1" alone keeps no rows; the proxy handles the empty
    // filter before reaching here.
    return _text(a_row, QelQmlModelNode::MiscRole) == a_filter;
}

QString QelQmlModelNodeTokensList::token() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::NameRole);
}

QString QelQmlModelNodeTokensList::balance() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::ValueRole);
}

QString QelQmlModelNodeTokensList::networkAndWallet() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::MiscRole);
}
