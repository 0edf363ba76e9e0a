#ifndef QELQMLMODELMANAGECDB_H
#define QELQMLMODELMANAGECDB_H

#include <QAbstractTableModel>
#include <QPoint>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <memory>

#include "abstractcdbmanager.h"

class QQmlEngine;
class QJSEngine;
class QelQmlModelManageCdbRowsCtl;

// The CDB servers of the installed manager as a one-column table: listed, added,
// edited, removed, reordered, imported and exported by the front end, each pinged
// through the ping control. Without a manager there are no rows and nothing changes.
class QelQmlModelManageCdb : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(int notifyInt READ notifyInt NOTIFY sigMoveFilterChanged)
    Q_PROPERTY(QString notifyString READ notifyString NOTIFY sigMoveFilterChanged)

public:
    static QelQmlModelManageCdb *instance();
    // For registration as a QML singleton.
    static QObject *singletonProvider(QQmlEngine *a_engine, QJSEngine *a_scriptEngine);
    ~QelQmlModelManageCdb() override;

    // Shared by every instance; the rows shown are the new manager's from here on.
    void installManager(QSharedPointer<AbstractCdbManager> a_manager);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int notifyInt() const { return 0; }
    QString notifyString() const { return QString(); }

    Q_INVOKABLE int length() const;
    // An unknown role name reads the address.
    Q_INVOKABLE QVariant value(int a_index, QString a_name) const;
    // An entry is a map {"server": address, "port": number}; false without "server".
    Q_INVOKABLE bool add(QVariant a_data);
    Q_INVOKABLE bool edit(int a_index, QVariant a_data);
    Q_INVOKABLE void remove(int a_index);
    Q_INVOKABLE void move(int a_firstIndex, int a_secondIndex);
    Q_INVOKABLE void refreshContent();
    Q_INVOKABLE void doImport(QString a_filename);
    Q_INVOKABLE void doExport(QString a_filename);
    Q_INVOKABLE void setMoveFilter(int a_from, int a_to);
    Q_INVOKABLE void regRow(QObject *a_row);
    Q_INVOKABLE void regWindow(QObject *a_window);
    Q_INVOKABLE void updateRows();
    Q_INVOKABLE int checkDrop(QPoint a_point);

public slots:
    void slotSetup();
    void _slotReceivedPing(QString a_address, ushort a_port, ushort a_ping);
    void _slotUpdatePingsTimeout();

signals:
    void sigSetMoveFilter(int a_from, int a_to);
    void sigMoveFilterChanged();
    void sigError(QString a_errorText);

private:
    explicit QelQmlModelManageCdb(QObject *parent = nullptr);
    static AbstractCdbManager *manager();
    static bool isRow(int a_index);
    static bool parseEntry(const QVariant &a_data, AbstractCdbManager::CdbServer &a_server);
    void emitRowsChanged(int a_first, int a_last);
    void measureAgain();

    std::unique_ptr<QelQmlModelManageCdbRowsCtl> m_rows;
};

#endif // QELQMLMODELMANAGECDB_H
