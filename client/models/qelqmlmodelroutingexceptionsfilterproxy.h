#ifndef QELQMLMODELROUTINGEXCEPTIONSFILTERPROXY_H
#define QELQMLMODELROUTINGEXCEPTIONSFILTERPROXY_H

#include <QAbstractListModel>
#include <QPointer>
#include <QSortFilterProxyModel>

// Narrows a list to the rows whose display text begins with the filter text, in any case.
class QelQmlModelRoutingExceptionsFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit QelQmlModelRoutingExceptionsFilterProxy(QObject *parent = nullptr);

    void setModel(QAbstractListModel *model);
    Q_INVOKABLE QString filter() const;
    Q_INVOKABLE void setFilter(const QString &a_filter);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    QString m_filter;
    QPointer<QAbstractListModel> m_model;
};

#endif // QELQMLMODELROUTINGEXCEPTIONSFILTERPROXY_H
