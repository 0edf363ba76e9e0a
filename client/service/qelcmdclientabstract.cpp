/*
 * Routes each incoming body of a client command. A body without "error" goes to handleResult, a
 * well-formed error goes to handleError, and an error lacking code or message is dropped after
 * logging.
 */
#include "qelcmdclientabstract.h"

#include <QDebug>

QelCmdClientAbstract::QelCmdClientAbstract(QelJsonCmdType a_cmd, QObject *a_parent)
    : QelCmdAbstract(a_cmd, false, a_parent)
{
}

void QelCmdClientAbstract::handle(const QJsonObject *a_params)
{
    const QJsonObject empty;
    // A null body is treated as an empty object, so handleResult still runs.
    const QJsonObject &params = a_params ? *a_params : empty;
    if (!params.contains(QStringLiteral("error"))) {
        handleResult(params);
        return;
    }
    const QJsonObject error = params.value(QStringLiteral("error")).toObject();
    if (!error.contains(QStringLiteral("code")) || !error.contains(QStringLiteral("message"))) {
        qCritical() << "Bad error response from service. Must contains: code and message";
        return;
    }
    // Points at a local object that ends when handle returns, so the pointer is reset right after
    // the call.
    m_currentParams = &params;
    handleError(error.value(QStringLiteral("code")).toInt(0), error.value(QStringLiteral("message")).toString());
    m_currentParams = nullptr;
}

void QelCmdClientAbstract::sendCmd(const QJsonObject *a_params) { QelCmdAbstract::sendCmd(a_params); }
