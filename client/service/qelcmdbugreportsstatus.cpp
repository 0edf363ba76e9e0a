/*
 * Asks the service for the status of earlier bug reports and forwards its text answer through
 * sigBugReportStatusAnswer(); error replies are only logged.
 */
#include "qelcmdbugreportsstatus.h"

#include <QDebug>
#include <QStringList>

QelCmdBugReportsStatus::QelCmdBugReportsStatus(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::BugReportsStatusRequest, a_parent)
{
}

void QelCmdBugReportsStatus::bugReportsStatusRequest(const QList<QelBugReportHistoryItem> &a_items)
{
    if (a_items.isEmpty()) {
        qDebug() << "Empty bug-reports list";
        return;
    }
    QStringList numbers;
    for (const QelBugReportHistoryItem &item : a_items)
        numbers << QString::asprintf("%05d", item.number);
    const QJsonObject params{{QStringLiteral("bug_reports_numbers_list"), numbers.join(',')}};
    sendCmd(&params);
}

void QelCmdBugReportsStatus::handleResult(const QJsonObject &a_result)
{
    // A missing answer member yields an empty string, which is still emitted.
    const QString answer = a_result.value(QStringLiteral("bug_reports_numbers_list_answer")).toString();
    qDebug().noquote() << "Bug-reports status answer: " + answer;
    emit sigBugReportStatusAnswer(answer);
}

void QelCmdBugReportsStatus::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
