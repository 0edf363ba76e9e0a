/*
 * Both ends of the "client info" command. Incoming messages name a RequestType by its enumerator
 * text in "action", and handle() maps each one to its own signal. The send methods build the same
 * {"action": name} objects, adding "value" for a server change (a two-element array of name and
 * address) or a CdbMode (an integer). The RequestType meta-enum is static, filled by the first
 * instance and shared by all of them.
 */
#include "qelcmdsystemtray.h"

#include <QDebug>
#include <QJsonArray>

#include "qeljsonparams.h"

namespace {
const QString s_action = QStringLiteral("action");
const QString s_value = QelJsonParams::toString(QelJsonParams::Value);
} // namespace

QMetaEnum QelCmdSystemTray::s_requestTypes;

QelCmdSystemTray::QelCmdSystemTray(QObject *a_parent)
    : QelCmdServiceAbstract(QelJsonCmdType::ClientInfo, a_parent)
{
    // requestTypeOf and sendGuiCmd rely on this static being set, so it is filled once by the
    // first instance and left alone afterwards.
    if (!s_requestTypes.isValid()) {
        // Registering CdbMode under this exact name lets guiSelectCdbMode travel through queued
        // connections.
        qRegisterMetaType<QelCmdSystemTray::CdbMode>("QelCmdSystemTray::CdbMode");
        s_requestTypes = QMetaEnum::fromType<RequestType>();
    }
}

int QelCmdSystemTray::requestTypeOf(const QString &a_name)
{
    // Compared key by key: the meta-enum's own look-up would also take scoped names.
    for (int i = 0; i < s_requestTypes.keyCount(); ++i) {
        // Exact, case-sensitive match: "Show_window" or "RequestType::show_window" gives -1.
        if (a_name == QLatin1String(s_requestTypes.key(i)))
            return s_requestTypes.value(i);
    }
    return -1;
}

void QelCmdSystemTray::handle(const QJsonObject *a_params)
{
    // A message without "action" is dropped without any log line.
    if (!a_params || !a_params->contains(s_action))
        return;
    const QJsonObject &body = *a_params;
    const QString action = body.value(s_action).toString();
    // An unknown name gives -1, which falls into the default branch and does nothing.
    const int type = requestTypeOf(action);
    qDebug().noquote()
        << QStringLiteral("Request for show interface \"%1\", type #%2").arg(action, QString::number(type));

    switch (type) {
    case show_window:
        emit showGui();
        break;
    case setting:
        emit showSettingInterface();
        break;
    case statistic:
        emit showStatisticInterface();
        break;
    case login:
        emit showLoginInterface();
        break;
    case dashboard:
        emit showDashboardInterface();
        break;
    case client_started:
        emit clientFound();
        break;
    case client_exited:
        emit clientClosed();
        break;
    case apllication_quit:
        emit quitRequest();
        break;
    case tray_application_running:
        emit trayApplicationFound();
        break;
    case change_server: {
        // The first element is the server name and the second the address, the order
        // sendChangeServer writes them in.
        const QJsonArray value = body.value(s_value).toArray();
        emit changeServer(value.at(0).toString(), value.at(1).toString());
        break;
    }
    case select_cdb_mode:
        // A missing or non-integer "value" reads as 0, which is cdb. An integer outside the enum
        // passes the cast unchanged, so 5 arrives as CdbMode(5).
        emit guiSelectCdbMode(static_cast<CdbMode>(body.value(s_value).toInt(0)));
        break;
    default:
        break;
    }
}

void QelCmdSystemTray::sendGuiCmd(const RequestType &a_type)
{
    // valueToKey gives the enumerator's own name, which is exactly what requestTypeOf matches at
    // the other end. For example, setting is sent as "setting".
    const QString name = QString::fromLatin1(s_requestTypes.valueToKey(a_type));
    qDebug().noquote() << "cmd sendGuiCmd " + name;
    const QJsonObject params{{s_action, name}};
    sendCmd(&params);
}

void QelCmdSystemTray::sendChangeServer(const QString &name, const QString &address)
{
    qDebug().noquote() << QStringLiteral("cmd sendChangeServer name[%1],ip[%2]").arg(name, address);
    // The action literals here are the enumerator names change_server and select_cdb_mode, so the
    // receiving handle() finds them.
    const QJsonObject params{
        {s_action, QStringLiteral("change_server")},
        {s_value, QJsonArray{name, address}},
    };
    sendCmd(&params);
}

void QelCmdSystemTray::sendSelectCdbMode(CdbMode mode)
{
    qDebug().noquote() << QStringLiteral("cmd sendSelectCdbMode mode[%1]").arg(static_cast<int>(mode));
    const QJsonObject params{
        {s_action, QStringLiteral("select_cdb_mode")},
        {s_value, static_cast<int>(mode)},
    };
    sendCmd(&params);
}
