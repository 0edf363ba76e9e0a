#ifndef QELSERVERLIST_H
#define QELSERVERLIST_H

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

#include "qelserverinfo.h"

/* Second base of every server model: the shared role names and the country table. */
class QelAbstractServerList
{
public:
    static const QHash<QString, QString> &countryMap();
    /* one role per QelServerType::FieldId, named after the enumerator */
    static const QHash<int, QByteArray> &serverRoleNames();
};

/*
 * Servers in insertion order with a current row. Every mutator announces its
 * change with the matching begin/end pair; the current row is a plain number
 * that mutators leave alone (callers re-select by name when they need to).
 */
class QelServerList : public QAbstractListModel, public QelAbstractServerList
{
    Q_OBJECT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

public:
    typedef QelServerInfo *iterator;
    typedef const QelServerInfo *const_iterator;

    QelServerList();
    explicit QelServerList(const QVector<QelServerInfo> &a_servers);
    QelServerList(const QelServerList &a_src);
    QelServerList(QelServerList &&a_src);
    ~QelServerList() override;

    static QelServerList *instance();

    /* these replace the servers without any model notification */
    QelServerList &operator=(const QVector<QelServerInfo> &a_servers);
    QelServerList &operator=(const QelServerList &a_src);
    QelServerList &operator=(QelServerList &&a_src);

    int size() const { return m_servers.size(); }
    bool empty() const { return m_servers.isEmpty(); }
    int rowCount(const QModelIndex &a_parent = QModelIndex()) const override;

    int indexOf(const QelServerInfo &a_server) const;
    int indexOfName(const QString &a_name) const;
    int indexOfAddress(const QString &a_address) const;

    iterator begin() { return m_servers.begin(); }
    iterator end() { return m_servers.end(); }
    const_iterator begin() const { return m_servers.cbegin(); }
    const_iterator end() const { return m_servers.cend(); }
    const_iterator cbegin() const { return m_servers.cbegin(); }
    const_iterator cend() const { return m_servers.cend(); }

    const QelServerInfo &first() const { return m_servers.first(); }
    const QelServerInfo &last() const { return m_servers.last(); }
    /* a row outside the list gives a default record (for writing, a fresh scratch one) */
    const QelServerInfo &at(int a_row) const;
    QelServerInfo &at(int a_row);
    const QelServerInfo &operator[](int a_row) const { return at(a_row); }
    QelServerInfo &operator[](int a_row) { return at(a_row); }
    /* a copy of the server at a row; a default record outside the list */
    QelServerInfo value(int a_row) const;
    Q_INVOKABLE QVariant qValue(int a_index) const;

    int current() const { return m_current; }
    void setCurrent(int a_current);
    const QelServerInfo &currentServer() const;

    int _iteratorIndex(const_iterator a_item) const;

    QVariant data(const QModelIndex &a_index, int a_role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int append(const QelServerInfo &a_server);
    int append(QelServerInfo &&a_server);
    QelServerList &operator<<(const QelServerInfo &a_server);
    QelServerList &operator<<(QelServerInfo &&a_server);
    void insert(int a_row, const QelServerInfo &a_server);
    void insert(int a_row, QelServerInfo &&a_server);
    void remove(int a_row);
    void erase(iterator a_item);
    void move(int a_from, int a_to);
    void clear();
    /* room for a_size servers, so that appending them moves none */
    void reserve(int a_size) { m_servers.reserve(a_size); }

    /* the vector itself, for readers that walk it whole */
    const QVector<QelServerInfo> &servers() const { return m_servers; }

signals:
    void currentChanged();
    void sizeChanged();

private:
    QVector<QelServerInfo> m_servers;
    int m_current;
};

#endif // QELSERVERLIST_H
