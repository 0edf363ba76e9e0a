#ifndef QELQMLMODELCHOOSESERVER_H
#define QELQMLMODELCHOOSESERVER_H

#include <QAbstractListModel>
#include <QString>
#include <QVector>

class QelQmlModelFullServerList;

// The servers to choose from: the rows of the full server list, whose current server
// is the one chosen.
//
// Every change of the full list's rows (a reset, rows inserted, removed or moved) is
// announced here as a reset, so what is shown always matches what was announced.
class QelQmlModelChooseServer : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString hook READ hook NOTIFY sigRefresh)
    Q_PROPERTY(int hookInt READ hookInt NOTIFY sigRefresh)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    static QelQmlModelChooseServer *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int current() const;
    void setCurrent(int a_newCurrentServer);
    QString hook() const { return QString(); }
    int hookInt() const { return 0; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setCurrentServerByName(QString a_name);
    Q_INVOKABLE QString previousServer() const { return m_previousName; }
    Q_INVOKABLE void allowModelReset(int a_allow);

signals:
    void sigRefresh();
    void currentChanged();

private:
    explicit QelQmlModelChooseServer(QObject *parent = nullptr);
    static QelQmlModelFullServerList *full();
    // The first row of the full list with that server name, -1 when none.
    static int rowOfName(const QString &a_name);
    void followRows();
    // A change of the full list's rows begins or ends. The full list can begin one
    // while another is under way, and its rows are not all in place until the
    // outermost one ends, so all of it is announced here as one reset.
    void beginChange();
    void endChange();
    // Tells the views that a row shown changed (its ticked state); other rows are ignored.
    void emitRowChanged(int a_row);

    int m_changes = 0;
    // The rows shown: the full list's, as announced here so far.
    int m_count = 0;
    QString m_lastName;
    QString m_previousName;
};

#endif // QELQMLMODELCHOOSESERVER_H
