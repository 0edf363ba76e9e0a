/*
 * Reads when the current connection started. handleResult checks for the last-connection member,
 * parses its text and emits the time; error replies are only logged.
 */
#include "qelcmdlastconnectiondata.h"

#include <QDebug>

#include "qeljsonparams.h"

namespace {
const QString s_lastConnection = QelJsonParams::toString(QelJsonParams::LastConnection);
} // namespace

QelCmdLastConnectionData::QelCmdLastConnectionData(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::GetLastConnectionData, a_parent)
{
}

void QelCmdLastConnectionData::handleResult(const QJsonObject &a_result)
{
    if (!a_result.contains(s_lastConnection)) {
        qWarning() << a_result;
        return;
    }
    const QString text = a_result.value(s_lastConnection).toString();
    // An empty or non-string value ends here with no signal, whereas a non-empty text that fails
    // to parse is still emitted.
    if (text.isEmpty()) {
        qWarning() << "Something wrong can't parse last connection data";
        return;
    }
    // The format wants two-digit hour, minute, second, day and month and a four-digit year, with
    // the separators shown.
    const QDateTime started = QDateTime::fromString(text, QStringLiteral("hh:mm:ss dd.MM.yyyy"));
    qDebug() << "QelCmdLastConnectionData::lastConnectionDataHandler" << text << started;
    emit sigLastConnectionData(started);
}

void QelCmdLastConnectionData::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
