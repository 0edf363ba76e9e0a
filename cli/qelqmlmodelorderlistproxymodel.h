#ifndef QELQMLMODELORDERLISTPROXYMODEL_H
#define QELQMLMODELORDERLISTPROXYMODEL_H

#include <QSortFilterProxyModel>
#include <QString>

/* The order list filtered by unit and by a range of amounts; the bounds are
 * given in the chosen unit and compared in seconds or bytes. Rows keep the
 * order list's order. */
class QelQmlModelOrderListProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY sigCurrentIndexChanged)

public:
    QelQmlModelOrderListProxyModel();

    /* a_unit "All" keeps every unit; a negative bound is no bound */
    Q_INVOKABLE void setRowFilter(const QString &a_unit, qint64 a_min, qint64 a_max);
    Q_INVOKABLE int currentIndex() const;
    Q_INVOKABLE void setCurrentIndex(int a_value);

signals:
    void sigCurrentIndexChanged();

protected:
    bool filterAcceptsRow(int a_sourceRow, const QModelIndex &a_sourceParent) const override;

private:
    QString m_unit;
    qint64 m_min = -1;
    qint64 m_max = -1;
};

#endif // QELQMLMODELORDERLISTPROXYMODEL_H
