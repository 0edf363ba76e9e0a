#ifndef QELJSONCMDTYPE_H
#define QELJSONCMDTYPE_H

// Numbers of the service commands. The numbers travel nowhere (the wire carries the
// names of QelCmdAbstract::cmdString), but every command class is keyed by them.
// Gaps have no name; NoCommand stands for a message without a "command" member.
enum class QelJsonCmdType : int {
    Authorize = 0,
    Connection = 1,
    Stats = 2,
    GetStates = 3,
    GetUserData = 4,
    GetLastConnectionData = 5,
    LastConnection = 6, // parameter list only, no name
    CreateAndroidTunnel = 7,
    GetServersList = 8,
    GetNews = 9,
    TapDriver = 10,
    PingServer = 11,
    SendServerData = 12,
    SendBugReport = 13,
    BugReportsStatusRequest = 15,
    ClientInfo = 18,
    CdbList = 19,
    NodeInfo = 20,
    UpdateOperation = 21,
    GeoIp = 22,
    NoCommand = 23
};

#endif // QELJSONCMDTYPE_H
