/*
 * Presents the wallet and token pairs from the shared wallet data as selectable rows, reading
 * QelNodeWalletData::instance()->walletTokenList() on every call. Each row shows the wallet as its
 * name, the balance and token as its value, and the network under MiscRole, which is the text the
 * proxy filters on. The current row starts at -1, counts source rows, and the getters return an
 * empty string while it names no row.
 */
#include "qelqmlmodelnodewalletslist.h"

#include "qelnodewalletdata.h"
#include "qelqmlmodelnode.h"

QelQmlModelNodeWalletsList::QelQmlModelNodeWalletsList(QObject *a_parent)
    : QelQmlModelNodeSelectionList(-1, a_parent)
{
}

int QelQmlModelNodeWalletsList::rowCount(const QModelIndex &a_parent) const
{
    return a_parent.isValid() ? 0 : QelNodeWalletData::instance()->walletTokenList().size();
}

QVariant QelQmlModelNodeWalletsList::data(const QModelIndex &a_index, int a_role) const
{
    const auto &rows = QelNodeWalletData::instance()->walletTokenList();
    if (!a_index.isValid() || a_index.row() >= rows.size())
        return QVariant();
    const auto &row = rows.at(a_index.row());
    switch (a_role) {
    case QelQmlModelNode::NameRole:
        return row.wallet;
    case QelQmlModelNode::ValueRole:
        // Balance and token are joined with a space, e.g. "12.5 TKN".
        return QStringLiteral("%1 %2").arg(row.balance, row.token);
    case QelQmlModelNode::MiscRole:
        return row.network;
    default:
        return QVariant();
    }
}

bool QelQmlModelNodeWalletsList::filterAcceptsRow(int a_row, QString a_filter) const
{
    // Only an exact network match passes, so rows of every other network are hidden.
    return _text(a_row, QelQmlModelNode::MiscRole) == a_filter;
}

QString QelQmlModelNodeWalletsList::wallet() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::NameRole);
}

QString QelQmlModelNodeWalletsList::token() const
{
    int row = _validCurrent();
    // No role carries the token alone, so it is read from the list directly; _validCurrent has
    // already checked the row against rowCount().
    return row < 0 ? s_dummyString : QelNodeWalletData::instance()->walletTokenList().at(row).token;
}

QString QelQmlModelNodeWalletsList::network() const
{
    int row = _validCurrent();
    return row < 0 ? s_dummyString : _text(row, QelQmlModelNode::MiscRole);
}
