#ifndef QELQMLMODELMANAGECDBROWSCTL_H
#define QELQMLMODELMANAGECDBROWSCTL_H

#include <QMap>
#include <QMetaObject>
#include <QPoint>
#include <QTimer>

class QObject;
class QelQmlModelManageCdb;

// Keeps the front end's row items and window of the CDB list in step with the model
// while rows are dragged: the items' texts follow each refresh, and a drop point is
// matched against the items' rectangles. Items and the window leave when destroyed.
class QelQmlModelManageCdbRowsCtl
{
public:
    explicit QelQmlModelManageCdbRowsCtl(QelQmlModelManageCdb *a_model);
    ~QelQmlModelManageCdbRowsCtl();
    QelQmlModelManageCdbRowsCtl(const QelQmlModelManageCdbRowsCtl &) = delete;
    QelQmlModelManageCdbRowsCtl &operator=(const QelQmlModelManageCdbRowsCtl &) = delete;

    void append(QObject *a_row);
    void appendWindow(QObject *a_window);
    void updateRows();
    // The "myIndex" of the item whose rectangle holds the point (edges included), -1
    // when none does or no window is registered.
    int checkDrop(const QPoint &a_point) const;
    // (Re)starts the 500 ms wait that gathers a burst of ping answers into one refresh.
    void restartPingTimer();

private:
    struct Row {
        QObject *item = nullptr;
        QMetaObject::Connection refresh;
        QMetaObject::Connection destroyed;
    };
    static constexpr int c_pingRefreshDelayMs = 500;

    void refreshRow(QObject *a_row) const;

    QMap<QObject *, Row> m_rows;
    QelQmlModelManageCdb *m_model;
    QTimer m_pingTimer;
    QObject *m_window = nullptr;
    QMetaObject::Connection m_windowDestroyed;
};

#endif // QELQMLMODELMANAGECDBROWSCTL_H
