#ifndef QELCMDSYSTEMTRAY_H
#define QELCMDSYSTEMTRAY_H

#include <QMetaEnum>

#include "qelcmdserviceabstract.h"

// "client info": the service and its clients tell each other that a client started
// or exits, that a window is to be shown, and the service can ask a client to quit.
class QelCmdSystemTray : public QelCmdServiceAbstract
{
    Q_OBJECT
public:
    // The enumerator names are the values of "action" on the wire.
    enum RequestType {
        show_window = 0,
        setting = 1,
        statistic = 2,
        login = 3,
        dashboard = 4,
        client_started = 5,
        client_exited = 6,
        apllication_quit = 7,
        tray_application_running = 8,
        change_server = 9,
        select_cdb_mode = 10
    };
    Q_ENUM(RequestType)

    // Fixed underlying type: the service's number passes on as it came.
    enum CdbMode : int { cdb = 0, no_cdb = 1 };
    Q_ENUM(CdbMode)

    explicit QelCmdSystemTray(QObject *a_parent = nullptr);

    // An unknown action does nothing.
    void handle(const QJsonObject *a_params) override;

    void sendGuiCmd(const RequestType &a_type);
    void sendShowGui() { sendGuiCmd(show_window); }
    void sendShowSettingInterface() { sendGuiCmd(setting); }
    void sendShowStatisticInterface() { sendGuiCmd(statistic); }
    void sendShowLoginInterface() { sendGuiCmd(login); }
    void sendShowDashboardInterface() { sendGuiCmd(dashboard); }
    void clientStarted() { sendGuiCmd(client_started); }
    void clientExited() { sendGuiCmd(client_exited); }
    void apllicationQuitRequest() { sendGuiCmd(apllication_quit); }
    void trayApplicationStarted() { sendGuiCmd(tray_application_running); }
    void sendChangeServer(const QString &name, const QString &address);
    void sendSelectCdbMode(CdbMode mode);

signals:
    void showGui();
    void showSettingInterface();
    void showStatisticInterface();
    void showLoginInterface();
    void showDashboardInterface();
    void changeServer(QString a_serverName, QString a_serverAddress);
    void guiSelectCdbMode(QelCmdSystemTray::CdbMode a_value);
    void trayApplicationFound();
    void clientFound();
    void clientClosed();
    void quitRequest();

private:
    // The request type named exactly by a_name; -1 when none is.
    static int requestTypeOf(const QString &a_name);

    static QMetaEnum s_requestTypes;
};

Q_DECLARE_METATYPE(QelCmdSystemTray::CdbMode)

#endif // QELCMDSYSTEMTRAY_H
