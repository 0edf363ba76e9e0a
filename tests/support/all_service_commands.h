// One object of every service command class the program knows, for tests and fuzz
// targets that drive the dispatcher with all of them registered, as the connection
// controller does.
#ifndef ALL_SERVICE_COMMANDS_H
#define ALL_SERVICE_COMMANDS_H

#include <QList>

#include "qelcmdandroidtunnel.h"
#include "qelcmdauth.h"
#include "qelcmdbugreportsstatus.h"
#include "qelcmdcdbctl.h"
#include "qelcmdconnect.h"
#include "qelcmdgeoip.h"
#include "qelcmdlastconnectiondata.h"
#include "qelcmdnews.h"
#include "qelcmdnode.h"
#include "qelcmdpingserver.h"
#include "qelcmdsendbugreport.h"
#include "qelcmdserverdata.h"
#include "qelcmdserverslist.h"
#include "qelcmdstates.h"
#include "qelcmdstats.h"
#include "qelcmdsystemtray.h"
#include "qelcmdtuntap.h"
#include "qelcmdupdateoperation.h"
#include "qelcmduserdata.h"
#include "qeljsoncmdcontroller.h"

struct AllServiceCommands {
    QelCmdAuth auth;
    QelCmdConnect connect;
    QelCmdStats stats;
    QelCmdStates states;
    QelCmdUserData userData;
    QelCmdLastConnectionData lastConnection;
    QelCmdAndroidTunnel androidTunnel;
    QelCmdServersList serversList;
    QelCmdNews news;
    QelCmdTunTap tunTap;
    QelCmdPingServer ping;
    QelCmdServerData serverData;
    QelCmdSendBugReport sendBugReport;
    QelCmdBugReportsStatus bugReportsStatus;
    QelCmdSystemTray tray;
    QelCmdCdbCtl cdb;
    QelCmdNode node;
    QelCmdUpdateOperation update;
    QelCmdGeoIP geoIp;

    QList<QelCmdAbstract *> all()
    {
        return {&auth,        &connect, &stats,  &states, &userData,   &lastConnection, &androidTunnel,
                &serversList, &news,    &tunTap, &ping,   &serverData, &sendBugReport,  &bugReportsStatus,
                &tray,        &cdb,     &node,   &update, &geoIp};
    }
    void registerAll(QelJsonCmdController &a_controller)
    {
        for (QelCmdAbstract *cmd : all())
            a_controller.addNewHandler(cmd);
    }
};

#endif // ALL_SERVICE_COMMANDS_H
