#ifndef QELBUGREPORTHISTORY_H
#define QELBUGREPORTHISTORY_H

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

struct QelBugReportHistoryItem {
    int number = 0;
    QString status;
};

QJsonObject itemToJson(const QelBugReportHistoryItem &item);
// Reads the older stored form (a list of report numbers) into `map`; entries get the
// status "unknown".
void legacyLoad(QMap<int, QelBugReportHistoryItem> &map);

// The bug reports sent so far with their latest status, kept encrypted in the
// settings store, ordered by report number.
class QelBugReportHistory : public QObject
{
    Q_OBJECT

public:
    explicit QelBugReportHistory(QObject *parent = nullptr);

    int size() const { return m_items.size(); }
    // Rebuilt on each call into one list shared by all callers: valid until the next call.
    const QList<QelBugReportHistoryItem> &list() const;
    // An empty entry (number 0) for an unknown number; the history is not changed.
    const QelBugReportHistoryItem &value(int number) const;
    void remove(int number, int index);
    void save();
    void load();

public slots:
    void slotNewReport(const QString &reportNumber);
    void slotUpdateReportsStatus(const QString &json);

signals:
    void sigBugReportListLoaded();
    void sigUpdateReportsStatusError();
    void sigUpdateReportsStatusSuccess();
    void sigNewReport(int a_index);
    void sigRemoved(int a_index);

private:
    // Read what is stored before a change, so saving never drops unread entries.
    void loadBeforeChange();

    QMap<int, QelBugReportHistoryItem> m_items;
};

#endif // QELBUGREPORTHISTORY_H
