/*
 * Routes messages between the service link and the command objects. addNewHandler wires each
 * command's send signal to sendQelCmd and keeps the command in a list. handleCmd parses a message,
 * retrying once as Latin-1 when the UTF-8 is bad, picks the handler by command number, and hands
 * it the "result" or "params" object.
 */
#include "qeljsoncmdcontroller.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "qeljsonparams.h"

QelJsonCmdController::QelJsonCmdController(QObject *a_parent)
    : QObject(a_parent)
{
}

void QelJsonCmdController::addNewHandler(QelCmdAbstract *a_cmd)
{
    if (!a_cmd)
        return;
    // Duplicates are detected by command number with a linear scan of the list.
    if (findHandler(a_cmd->cmd())) {
        qCritical() << "Handler for command" << QelCmdAbstract::commandName(a_cmd->cmd()) << "already exists";
        return;
    }
    // A second object with the same number is never connected, so messages it sends never reach
    // sendQelCmd.
    connect(a_cmd, &QelCmdAbstract::send, this, &QelJsonCmdController::sendQelCmd);
    m_handlers.append(a_cmd);
}

QelCmdAbstract *QelJsonCmdController::findHandler(QelJsonCmdType a_cmd) const
{
    for (QelCmdAbstract *handler : m_handlers)
        if (handler->cmd() == a_cmd)
            return handler;
    return nullptr;
}

void QelJsonCmdController::handleCmd(const QByteArray &a_message)
{
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(a_message, &parseError);
    if (parseError.error == QJsonParseError::IllegalUTF8String) {
        // The service may send Latin-1 text; read it as such rather than lose the message.
        const QByteArray raw(a_message.constData(), qstrnlen(a_message.constData(), a_message.size()));
        QString text = QString::fromUtf8(raw);
        // Text that round-trips through UTF-8 is kept. Otherwise each byte is taken as one Latin-1
        // character, so a lone 0xE9 becomes é, and the result is re-encoded as UTF-8 for the
        // second parse.
        if (text.toUtf8() != raw)
            text = QString::fromLatin1(raw);
        doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    }
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        // The raw message is logged with password values masked.
        qCritical() << "Bad command" << QelJsonParams::maskSecrets(a_message);
        return;
    }

    const QelJsonCmdType number = QelCmdAbstract::getCommand(doc);
    QelCmdAbstract *handler = findHandler(number);
    if (!handler) {
        qWarning() << "Not found handler for command " << QelCmdAbstract::commandName(number);
        return;
    }

    const QJsonObject message = doc.object();
    QJsonObject body;
    // "result" wins over "params". With neither, the handler is still called with an empty object,
    // as it is for a document whose top level is an array.
    if (message.contains(QStringLiteral("result")))
        body = message.value(QStringLiteral("result")).toObject();
    else if (message.contains(QStringLiteral("params")))
        body = message.value(QStringLiteral("params")).toObject();
    handler->handle(&body);
}
