/*
 * Sends a bug report with its text, attachment path and contact address, and turns the service's
 * answer into a report number. A cancel only raises the shared flag of BugReportIgnoreCtl and
 * starts its 2000 ms timer. The next answer then clears the flag and is dropped, or the timer's
 * time-out clears it first, so later answers are handled again.
 */
#include "qelcmdsendbugreport.h"

#include <QDebug>
#include <QRegularExpression>

BugReportIgnoreCtl *QelCmdSendBugReport::s_ignoreCtl = nullptr;

BugReportIgnoreCtl::BugReportIgnoreCtl()
{
    setSingleShot(true);
    setInterval(2000);
    connect(this, &QTimer::timeout, this, [this]() { ignore = false; });
}

QelCmdSendBugReport::QelCmdSendBugReport(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::SendBugReport, a_parent)
{
    // The first instance creates the shared controller, with no parent.
    if (!s_ignoreCtl)
        s_ignoreCtl = new BugReportIgnoreCtl();
}

void QelCmdSendBugReport::sendBugReport(const QString &message, const QString &attachFile,
                                        const QString &contactAddress)
{
    const QJsonObject params{
        {QStringLiteral("attach_file"), attachFile},
        {QStringLiteral("contact_address"), contactAddress},
        {QStringLiteral("message"), message},
    };
    sendCmd(&params);
}

void QelCmdSendBugReport::cancelBugReport()
{
    s_ignoreCtl->ignore = true;
    s_ignoreCtl->start();
}

void QelCmdSendBugReport::handleResult(const QJsonObject &a_result)
{
    // One cancel swallows only one answer, because the flag and the timer are reset here.
    if (s_ignoreCtl->ignore) {
        s_ignoreCtl->ignore = false;
        s_ignoreCtl->stop();
        return;
    }
    const QString answer = a_result.value(QStringLiteral("bugreport_answer")).toString();
    qDebug().noquote() << "Bug report answer: " + answer;

    QString number;
    // The report number is every digit of the answer joined: "Report 42 saved successfully" gives
    // "42". Any other answer gives an empty number.
    if (answer.contains(QLatin1String("saved successfully"), Qt::CaseInsensitive)) {
        static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
        number = QString(answer).remove(nonDigits);
    }
    emit sigBugReportSent(number);
}

void QelCmdSendBugReport::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
