#ifndef QELQMLMODELBUGREPORTS_H
#define QELQMLMODELBUGREPORTS_H

#include <QAbstractTableModel>
#include <QVector>

class QelBugReportHistory;

// The bug reports sent so far, newest first, as the bug-report history holds them.
//
// The rows shown are the report numbers of the last look at the history. Each change
// the history signals is compared with them and announced as the rows it inserts and
// removes, so the notifications always match the rows shown, whatever position the
// history's signal names.
class QelQmlModelBugReports : public QAbstractTableModel
{
    Q_OBJECT

public:
    static QelQmlModelBugReports *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariant value(int a_index, QString a_name) const;

public slots:
    void slotSetup();

private slots:
    void _slotNewReport(int a_index);
    void _slotRemoved(int a_index);
    void _slotStatusUpdated();

private:
    explicit QelQmlModelBugReports(QObject *parent = nullptr);
    static QelBugReportHistory *history();
    // The history's report numbers, newest first.
    static QVector<int> numbersShownNow();
    // Brings the rows shown in line with the history, announcing each row it removes
    // or inserts.
    void follow();

    QVector<int> m_numbers;
    bool m_resetting = false;
};

#endif // QELQMLMODELBUGREPORTS_H
