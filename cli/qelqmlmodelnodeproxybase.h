#ifndef QELQMLMODELNODEPROXYBASE_H
#define QELQMLMODELNODEPROXYBASE_H

#include <QSortFilterProxyModel>
#include <QString>

/* Filter proxy over one of the node selection lists. The list offers itself
 * through Bridge: its current index, and which rows a filter text keeps. */
class QelQmlModelNodeProxyBase : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY sigCurrentIndexChanged)

public:
    class Bridge
    {
    public:
        virtual ~Bridge() = default;
        virtual int size() const = 0;
        virtual int currentIndex() const = 0;
        virtual bool setCurrentIndex(int a_index) = 0;
        /* true when the list's current index is a source row that the proxy
         * must translate to and from its own rows */
        virtual bool isIndexed() const = 0;
        virtual bool filterAcceptsRow(int a_row, QString a_filter) const = 0;
    };

    /* The source becomes the proxy's parent, its source model and, when it
     * implements Bridge, its bridge. */
    explicit QelQmlModelNodeProxyBase(QObject *a_source);

    Q_INVOKABLE void setRowFilter(const QString &a_filter);
    Q_INVOKABLE int currentIndex() const;
    Q_INVOKABLE void setCurrentIndex(int a_value);

    Bridge *bridge() const { return m_bridge; }
    void setBridge(Bridge *a_bridge);

signals:
    void sigCurrentIndexChanged();

protected:
    bool filterAcceptsRow(int a_sourceRow, const QModelIndex &a_sourceParent) const override;

private:
    void _printFilteredResult() const;

    Bridge *m_bridge = nullptr;
    QString m_filter;
};

#endif // QELQMLMODELNODEPROXYBASE_H
