#ifndef QELCMDSENDBUGREPORT_H
#define QELCMDSENDBUGREPORT_H

#include <QTimer>

#include "qelcmdclientabstract.h"

// Drops the answer to a bug report that the user cancelled, if it comes within
// 2000 ms. One per process, shared by every QelCmdSendBugReport.
class BugReportIgnoreCtl : public QTimer
{
public:
    BugReportIgnoreCtl();

    bool ignore = false;
};

// "send bug report": the service forwards a report and answers with its number.
class QelCmdSendBugReport : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdSendBugReport(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    void sendBugReport(const QString &message, const QString &attachFile, const QString &contactAddress);
    // The answer to the report in flight, if it arrives within 2000 ms, is dropped.
    void cancelBugReport();

    static BugReportIgnoreCtl *ignoreCtl() { return s_ignoreCtl; }

signals:
    // The report number, or an empty text when the service did not save the report.
    void sigBugReportSent(const QString &a_bugReportNumber);

private:
    static BugReportIgnoreCtl *s_ignoreCtl;
};

#endif // QELCMDSENDBUGREPORT_H
