#ifndef QELQMLMODELNODESELECTIONLIST_H
#define QELQMLMODELNODESELECTIONLIST_H

#include <QAbstractListModel>

#include "qelqmlmodelnodeproxybase.h"

/* Common part of the node selection lists (networks, wallets, tokens, units):
 * a flat list with a current row that is not checked against the rows (the
 * getters of each list check it) and the shared role table. */
class QelQmlModelNodeSelectionList : public QAbstractListModel, public QelQmlModelNodeProxyBase::Bridge
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY sigCurrentIndexChanged)

public:
    Q_INVOKABLE int size() const override { return rowCount(); }
    Q_INVOKABLE int currentIndex() const override { return m_currentIndex; }
    /* false, and nothing happens, when the index is unchanged */
    Q_INVOKABLE bool setCurrentIndex(int a_index) override;
    Q_INVOKABLE bool isIndexed() const override = 0;
    Q_INVOKABLE bool filterAcceptsRow(int a_row, QString a_filter) const override = 0;

    /* Views re-read everything: the rows follow data kept elsewhere. */
    Q_INVOKABLE void refresh();

    int columnCount(const QModelIndex &a_parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sigCurrentIndexChanged();

protected:
    explicit QelQmlModelNodeSelectionList(int a_currentIndex, QObject *a_parent = nullptr);

    /* the current row number when it names a row, -1 otherwise */
    int _validCurrent() const;
    /* the row's text under a role, as data() gives it */
    QString _text(int a_row, int a_role) const;

    static const QString s_dummyString;

private:
    int m_currentIndex;
};

#endif // QELQMLMODELNODESELECTIONLIST_H
