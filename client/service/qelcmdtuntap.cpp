/*
 * Client side of the "tap driver" command. sendCmd(Action) builds a one-member params object and
 * hands it through the private override to the base class. The result's "value" member, "ok" or
 * "error", becomes sigTapOk or sigTapError.
 */
#include "qelcmdtuntap.h"

#include <QDebug>

#include "qeljsonparams.h"

QelCmdTunTap::QelCmdTunTap(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::TapDriver, a_parent)
{
}

void QelCmdTunTap::sendCmd(Action a_action)
{
    const QJsonObject params{
        {QStringLiteral("action"), a_action == Check ? QStringLiteral("check") : QStringLiteral("install")}};
    sendCmd(&params);
}

// Only forwards to the base class; the override exists so that the header can make this form
// private.
void QelCmdTunTap::sendCmd(const QJsonObject *a_params) { QelCmdClientAbstract::sendCmd(a_params); }

void QelCmdTunTap::handleResult(const QJsonObject &a_result)
{
    const QString value = a_result.value(QelJsonParams::toString(QelJsonParams::Value)).toString();
    // Any other value, or none at all, emits nothing.
    if (value == QLatin1String("ok"))
        emit sigTapOk();
    else if (value == QLatin1String("error"))
        emit sigTapError();
}

void QelCmdTunTap::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
