/*
 * Tracks the QML row items and the window of the CDB list for the model that owns it, reaching
 * them by property and method name. Each registered item gets two connections: one refreshes its
 * text whenever the model emits sigMoveFilterChanged, and one drops the entry when the item is
 * destroyed. A single-shot timer, restarted by each ping answer, calls the model's
 * _slotUpdatePingsTimeout once answers stop arriving.
 */
#include "qelqmlmodelmanagecdbrowsctl.h"

#include <QObject>
#include <QRect>
#include <QVariant>

#include "qelqmlmodelmanagecdb.h"

QelQmlModelManageCdbRowsCtl::QelQmlModelManageCdbRowsCtl(QelQmlModelManageCdb *a_model)
    : m_model(a_model)
{
    m_pingTimer.setSingleShot(true);
    m_pingTimer.setInterval(c_pingRefreshDelayMs);
    QObject::connect(&m_pingTimer, &QTimer::timeout, m_model, &QelQmlModelManageCdb::_slotUpdatePingsTimeout);
}

QelQmlModelManageCdbRowsCtl::~QelQmlModelManageCdbRowsCtl()
{
    // The lambdas capture this, so every connection is cut before the controller goes.
    for (const Row &row : qAsConst(m_rows)) {
        QObject::disconnect(row.refresh);
        QObject::disconnect(row.destroyed);
    }
    QObject::disconnect(m_windowDestroyed);
}

void QelQmlModelManageCdbRowsCtl::append(QObject *a_row)
{
    // Null and already registered items are ignored, so an item is refreshed only once per signal.
    if (!a_row || m_rows.contains(a_row))
        return;
    Row row;
    row.item = a_row;
    // With a_row as context, this connection also ends when the item does.
    row.refresh = QObject::connect(m_model, &QelQmlModelManageCdb::sigMoveFilterChanged, a_row,
                                   [this, a_row] { refreshRow(a_row); });
    row.destroyed = QObject::connect(a_row, &QObject::destroyed, m_model, [this, a_row] {
        // take() removes the entry and returns it, so its connections can be cut.
        const Row gone = m_rows.take(a_row);
        QObject::disconnect(gone.refresh);
        QObject::disconnect(gone.destroyed);
    });
    m_rows.insert(a_row, row);
}

void QelQmlModelManageCdbRowsCtl::refreshRow(QObject *a_row) const
{
    // An item being dragged keeps its text until it is dropped.
    if (a_row->property("isDragged").toBool())
        return;
    // The item's own index decides which server name it shows.
    const int index = a_row->property("myIndex").toInt();
    a_row->setProperty("mainText", m_model->value(index, QStringLiteral("name")));
    QMetaObject::invokeMethod(a_row, "updateValues");
}

void QelQmlModelManageCdbRowsCtl::appendWindow(QObject *a_window)
{
    // A new window replaces the old one along with its destroyed hook.
    QObject::disconnect(m_windowDestroyed);
    m_window = a_window;
    if (a_window)
        m_windowDestroyed = QObject::connect(a_window, &QObject::destroyed, m_model, [this] {
            m_window = nullptr;
            QObject::disconnect(m_windowDestroyed);
        });
}

void QelQmlModelManageCdbRowsCtl::updateRows()
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "_fillGlobal");
    // Copied: an item may leave while it updates.
    const QList<QObject *> items = m_rows.keys();
    for (QObject *item : items)
        if (m_rows.contains(item))
            QMetaObject::invokeMethod(item, "updatePositions");
}

int QelQmlModelManageCdbRowsCtl::checkDrop(const QPoint &a_point) const
{
    if (!m_window)
        return -1;
    // Iterated in key order, that is by item pointer; the first rectangle holding the point wins.
    for (const Row &row : m_rows) {
        const QObject *item = row.item;
        const QRect rect(item->property("globalX").toInt(), item->property("globalY").toInt(),
                         item->property("width").toInt(), item->property("height").toInt());
        if (rect.contains(a_point))
            return item->property("myIndex").toInt();
    }
    return -1;
}

void QelQmlModelManageCdbRowsCtl::restartPingTimer() { m_pingTimer.start(); }
