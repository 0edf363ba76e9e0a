/*
 * Holds servers in a vector and exposes them as a flat Qt list model, with a current row kept as a
 * plain number. Each mutator wraps its vector change in the matching begin/end model calls and
 * emits sizeChanged. Assignments and clear replace the vector wholesale. Reads by row go through
 * range-checked accessors that fall back to shared default records, and role names come from the
 * FieldId enum through one static table.
 */
#include "qelserverlist.h"

#include <QMetaEnum>
#include <utility>

#include "qelcountrytables.h"

// Delegates to the shared country table, so every server model reads the same map.
const QHash<QString, QString> &QelAbstractServerList::countryMap() { return QelCountryTables::serverListCountries(); }

const QHash<int, QByteArray> &QelAbstractServerList::serverRoleNames()
{
    // Built once, on the first call, from the FieldId meta-enum, which gives roles 0 and 256 to
    // 262 the enumerator names; role 0 is Qt::DisplayRole, so a default view shows the name.
    static const QHash<int, QByteArray> s_roles = [] {
        QHash<int, QByteArray> roles;
        QMetaEnum fields = QMetaEnum::fromType<QelServerType::FieldId>();
        for (int i = 0; i < fields.keyCount(); i++)
            roles.insert(fields.value(i), QByteArray(fields.key(i)));
        return roles;
    }();
    return s_roles;
}

QelServerList::QelServerList()
    : QAbstractListModel(nullptr),
      m_current(-1)
{
}

QelServerList::QelServerList(const QVector<QelServerInfo> &a_servers)
    : QAbstractListModel(nullptr),
      m_servers(a_servers),
      m_current(-1)
{
}

// A copy is a separate model with no parent: it takes the rows and the current row, but none of
// the source's signal connections.
QelServerList::QelServerList(const QelServerList &a_src)
    : QAbstractListModel(nullptr),
      QelAbstractServerList(),
      m_servers(a_src.m_servers),
      m_current(a_src.m_current)
{
}

QelServerList::QelServerList(QelServerList &&a_src)
    : QAbstractListModel(nullptr),
      m_servers(std::move(a_src.m_servers)),
      m_current(a_src.m_current)
{
    // Leaves the source an empty list with no current row, whatever the vector's move left behind.
    a_src.m_servers.clear();
    a_src.m_current = -1;
}

QelServerList::~QelServerList() = default;

QelServerList *QelServerList::instance()
{
    static QelServerList s_instance;
    return &s_instance;
}

QelServerList &QelServerList::operator=(const QVector<QelServerInfo> &a_servers)
{
    // m_current is kept as it was, so it may now point past the end; currentServer then gives the
    // default record.
    m_servers = a_servers;
    return *this;
}

QelServerList &QelServerList::operator=(const QelServerList &a_src)
{
    if (this != &a_src) {
        m_servers = a_src.m_servers;
        m_current = a_src.m_current;
    }
    return *this;
}

QelServerList &QelServerList::operator=(QelServerList &&a_src)
{
    if (this != &a_src) {
        m_servers = std::move(a_src.m_servers);
        a_src.m_servers.clear();
        m_current = a_src.m_current;
        a_src.m_current = -1;
    }
    return *this;
}

/* a row has no children: a list that counted rows under a row would report a tree */
int QelServerList::rowCount(const QModelIndex &a_parent) const { return a_parent.isValid() ? 0 : m_servers.size(); }

// Matches by endpoint through operator==, so a renamed server at the same address and port is
// still found.
int QelServerList::indexOf(const QelServerInfo &a_server) const { return m_servers.indexOf(a_server); }

int QelServerList::indexOfName(const QString &a_name) const
{
    for (int i = 0; i < m_servers.size(); i++)
        if (m_servers.at(i).name() == a_name)
            return i;
    return -1;
}

int QelServerList::indexOfAddress(const QString &a_address) const
{
    for (int i = 0; i < m_servers.size(); i++)
        if (m_servers.at(i).address() == a_address)
            return i;
    return -1;
}

// QVector::value returns a default-constructed record for a row outside the list.
QelServerInfo QelServerList::value(int a_row) const { return m_servers.value(a_row); }

QVariant QelServerList::qValue(int a_index) const { return QelServerType(value(a_index)).asVariantMap(); }

void QelServerList::setCurrent(int a_current)
{
    // Emits only on a real change; the row is not range-checked here, and currentServer guards the
    // reads.
    if (m_current == a_current)
        return;
    m_current = a_current;
    emit currentChanged();
}

static const QelServerInfo &s_defaultServer()
{
    static const QelServerInfo s_default;
    return s_default;
}

/* a stale row from a view never reads or writes past the vector */
const QelServerInfo &QelServerList::at(int a_row) const
{
    if (a_row < 0 || a_row >= m_servers.size())
        return s_defaultServer();
    return m_servers.at(a_row);
}

QelServerInfo &QelServerList::at(int a_row)
{
    if (a_row < 0 || a_row >= m_servers.size()) {
        // One scratch record is shared by every list and reset on each out-of-range call, so
        // anything written into it is lost at the next such call.
        static QelServerInfo s_scratch;
        s_scratch = QelServerInfo();
        return s_scratch;
    }
    return m_servers[a_row];
}

const QelServerInfo &QelServerList::currentServer() const
{
    if (m_current >= 0 && m_current < m_servers.size())
        return m_servers.at(m_current);
    return s_defaultServer();
}

int QelServerList::_iteratorIndex(const_iterator a_item) const
{
    if (m_servers.isEmpty())
        return -1;
    const QelServerInfo *base = m_servers.constData();
    /* compare as integers: pointer order between unrelated objects is unspecified */
    quintptr item = quintptr(a_item), first = quintptr(base), last = quintptr(base + m_servers.size());
    // Worked case: if a record were 64 bytes and the data started at 1000, an item at 1128 gives
    // row 2, while one at 1130 fails the remainder test and gives -1.
    if (item < first || item >= last || (item - first) % sizeof(QelServerInfo))
        return -1;
    return int((item - first) / sizeof(QelServerInfo));
}

QVariant QelServerList::data(const QModelIndex &a_index, int a_role) const
{
    // An index a view still holds for a removed row returns an empty value instead of reading past
    // the vector.
    if (a_index.row() < 0 || a_index.column() < 0 || !a_index.model() || a_index.row() >= m_servers.size())
        return QVariant();
    return m_servers.at(a_index.row()).value(a_role);
}

QHash<int, QByteArray> QelServerList::roleNames() const { return serverRoleNames(); }

int QelServerList::append(const QelServerInfo &a_server) { return append(QelServerInfo(a_server)); }

int QelServerList::append(QelServerInfo &&a_server)
{
    int row = m_servers.size();
    beginInsertRows(QModelIndex(), row, row);
    m_servers.append(std::move(a_server));
    endInsertRows();
    emit sizeChanged();
    return row;
}

QelServerList &QelServerList::operator<<(const QelServerInfo &a_server)
{
    append(a_server);
    return *this;
}

QelServerList &QelServerList::operator<<(QelServerInfo &&a_server)
{
    append(std::move(a_server));
    return *this;
}

void QelServerList::insert(int a_row, const QelServerInfo &a_server) { insert(a_row, QelServerInfo(a_server)); }

void QelServerList::insert(int a_row, QelServerInfo &&a_server)
{
    // The size itself is accepted as a row, which appends.
    if (a_row < 0 || a_row > m_servers.size())
        return;
    beginInsertRows(QModelIndex(), a_row, a_row);
    m_servers.insert(a_row, std::move(a_server));
    endInsertRows();
    emit sizeChanged();
}

void QelServerList::remove(int a_row)
{
    if (a_row < 0 || a_row >= m_servers.size())
        return;
    beginRemoveRows(QModelIndex(), a_row, a_row);
    m_servers.remove(a_row);
    endRemoveRows();
    emit sizeChanged();
}

// A pointer outside the vector gives -1, and remove then does nothing.
void QelServerList::erase(iterator a_item) { remove(_iteratorIndex(a_item)); }

void QelServerList::move(int a_from, int a_to)
{
    if (a_from == a_to || a_from < 0 || a_to < 0 || a_from >= m_servers.size() || a_to >= m_servers.size())
        return;
    // beginMoveRows counts the destination before the move, so moving row 1 to 3 in a five-row
    // list is announced with destination 4, and moving 3 to 1 with destination 1.
    int dest = a_to > a_from ? a_to + 1 : a_to;
    beginMoveRows(QModelIndex(), a_from, a_from, QModelIndex(), dest);
    m_servers.move(a_from, a_to);
    endMoveRows();
}

void QelServerList::clear()
{
    // This is a reset, not a row removal; sizeChanged is not emitted and m_current is kept.
    beginResetModel();
    m_servers.clear();
    endResetModel();
}
