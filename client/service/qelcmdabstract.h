#ifndef QELCMDABSTRACT_H
#define QELCMDABSTRACT_H

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include "qeljsoncmdtype.h"

// Base of every service command. A command object knows its number and its side:
// client-side commands send their parameters under "params", service-side ones under
// "result". The finished message leaves through the send signal; the dispatcher
// (QelJsonCmdController) hands every incoming body for this number to handle().
class QelCmdAbstract : public QObject
{
    Q_OBJECT
public:
    QelCmdAbstract(QelJsonCmdType a_cmd, bool a_serviceSide, QObject *a_parent = nullptr);
    ~QelCmdAbstract() override = default;

    virtual QelJsonCmdType cmd() const;
    // Called with the body object ("result", else "params", else empty) of an incoming message.
    virtual void handle(const QJsonObject *a_params) = 0;
    // Builds {"command": name[, "params"|"result": *a_params]} and emits send(); a_params may be null.
    virtual void sendCmd(const QJsonObject *a_params = nullptr);

    bool isServiceSide() const { return m_serviceSide; }

    // Row of the name table equal to a_name (case-sensitive); an unknown name gives Authorize (0).
    static QelJsonCmdType stringToCommand(const QString &a_name);
    // Name of a table row; throws std::runtime_error for a number without a name.
    static QString commandToString(QelJsonCmdType a_cmd);
    // Never throws: the name, or "#<number>" for a number without a name. Meant for log lines.
    static QString commandName(QelJsonCmdType a_cmd);
    // Command number of a parsed message; NoCommand when it has no "command" member.
    static QelJsonCmdType getCommand(const QJsonDocument &a_doc);

    static const QMap<QelJsonCmdType, QString> cmdString;

signals:
    void send(QByteArray ba);

protected:
    bool m_serviceSide;
    QelJsonCmdType m_command;
};

#endif // QELCMDABSTRACT_H
