#ifndef QELCMDBUGREPORTSSTATUS_H
#define QELCMDBUGREPORTSSTATUS_H

#include <QList>

#include "qelbugreporthistory.h"
#include "qelcmdclientabstract.h"

// "bug reports status request": the status of the reports sent so far.
class QelCmdBugReportsStatus : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdBugReportsStatus(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    // Sends the numbers as five-digit texts joined by ","; an empty list sends nothing.
    void bugReportsStatusRequest(const QList<QelBugReportHistoryItem> &a_items);

signals:
    // The service's answer unchanged (a JSON array as text), for the history to parse.
    void sigBugReportStatusAnswer(const QString &answer);
};

#endif // QELCMDBUGREPORTSSTATUS_H
