/*
 * Presents the bug-report history as one column of rows, newest first, keyed by report number. The
 * model keeps its own copy of the numbers. On each history signal, follow() works out the
 * difference from the history, so views get exact insert and remove notices. Status text is read
 * from the history on each data call. slotSetup loads an empty history as a model reset, with
 * follow held off while it runs.
 */
#include "qelqmlmodelbugreports.h"

#include <algorithm>

#include "qelbugreporthistory.h"
#include "qeldatalocal.h"
#include "qelmodelroles.h"

namespace {
// NameRole has the value of Qt::DisplayRole, so a view asking for display text gets the report
// name.
enum Role { NameRole = 0, StateRole = 1 };
}

QelQmlModelBugReports *QelQmlModelBugReports::instance()
{
    static QelQmlModelBugReports *s_instance = new QelQmlModelBugReports();
    return s_instance;
}

QelQmlModelBugReports::QelQmlModelBugReports(QObject *parent)
    : QAbstractTableModel(parent),
      m_numbers(numbersShownNow())
{
    QelBugReportHistory *reports = history();
    connect(reports, &QelBugReportHistory::sigNewReport, this, &QelQmlModelBugReports::_slotNewReport);
    connect(reports, &QelBugReportHistory::sigRemoved, this, &QelQmlModelBugReports::_slotRemoved);
    // A status update and a load can add entries too; they are shown as they come.
    connect(reports, &QelBugReportHistory::sigUpdateReportsStatusSuccess, this,
            &QelQmlModelBugReports::_slotStatusUpdated);
    connect(reports, &QelBugReportHistory::sigBugReportListLoaded, this, &QelQmlModelBugReports::follow);
}

QelBugReportHistory *QelQmlModelBugReports::history() { return QelDataLocal::instance()->bugReportHistory(); }

QVector<int> QelQmlModelBugReports::numbersShownNow()
{
    QVector<int> numbers;
    const QList<QelBugReportHistoryItem> &items = history()->list();
    numbers.reserve(items.size());
    // Read back to front: follow searches this list with std::greater, which needs the numbers in
    // descending order.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        numbers.append(it->number);
    return numbers;
}

void QelQmlModelBugReports::follow()
{
    if (m_resetting)
        return;
    const QVector<int> now = numbersShownNow();
    // Rows are removed from the last one up, so each removal leaves the rows still to be checked
    // at their indices.
    for (int row = m_numbers.size() - 1; row >= 0; --row) {
        // Binary search over descending numbers: with now = {9, 7, 4}, a shown 5 is not found and
        // its row is removed.
        if (std::binary_search(now.cbegin(), now.cend(), m_numbers.at(row), std::greater<int>()))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_numbers.remove(row);
        endRemoveRows();
    }
    // Both lists are in descending order and what is shown is now part of the history.
    for (int row = 0; row < now.size(); ++row) {
        // Inserts wherever the history has a number the shown list lacks at that row: shown {9, 4}
        // and now {9, 7, 4} insert 7 at row 1.
        if (row < m_numbers.size() && m_numbers.at(row) == now.at(row))
            continue;
        beginInsertRows(QModelIndex(), row, row);
        m_numbers.insert(row, now.at(row));
        endInsertRows();
    }
}

int QelQmlModelBugReports::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_numbers.size(); }

int QelQmlModelBugReports::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant QelQmlModelBugReports::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_numbers.size() || index.column() != 0)
        return QVariant();
    const int number = m_numbers.at(index.row());
    switch (role) {
    case NameRole:
        // Zero-padded to five digits: number 42 reads "Report #00042".
        return QString::asprintf("Report #%05d", number);
    case StateRole:
        // Looked up by number on every call, so a changed status shows once dataChanged is
        // emitted.
        return history()->value(number).status;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QelQmlModelBugReports::roleNames() const { return {{NameRole, "name"}, {StateRole, "state"}}; }

QVariant QelQmlModelBugReports::value(int a_index, QString a_name) const
{
    // Turns the QML role name into its number; an unknown name gives an invalid QVariant.
    const int role = qelRoleOfName(roleNames(), a_name, -1);
    return role < 0 ? QVariant() : data(index(a_index, 0), role);
}

void QelQmlModelBugReports::slotSetup()
{
    QelBugReportHistory *reports = history();
    // Loads only when the history is empty, so calling again keeps the rows already shown.
    if (reports->size() != 0)
        return;
    beginResetModel();
    // The load may emit sigBugReportListLoaded; follow returns early while this flag is set, so no
    // row notices fire inside the reset.
    m_resetting = true;
    reports->load();
    m_resetting = false;
    m_numbers = numbersShownNow();
    endResetModel();
}

void QelQmlModelBugReports::_slotNewReport(int a_index)
{
    Q_UNUSED(a_index) // the last position, wherever the new report went
    follow();
}

void QelQmlModelBugReports::_slotRemoved(int a_index)
{
    Q_UNUSED(a_index) // chosen by the caller of the removal, so not trusted as a row
    follow();
}

void QelQmlModelBugReports::_slotStatusUpdated()
{
    follow();
    // Any row's state may have changed, so every row is marked for StateRole.
    if (!m_numbers.isEmpty())
        emit dataChanged(index(0, 0), index(m_numbers.size() - 1, 0), {StateRole});
}
