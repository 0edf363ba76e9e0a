#ifndef QELJSONPARAMS_H
#define QELJSONPARAMS_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include "qeljsoncmdtype.h"

// Member names of the service messages' parameter objects, and which command takes which.
class QelJsonParams
{
public:
    // Number 11 has no name.
    enum Params : int {
        Value = 0,
        StateName = 1,
        Message = 2,
        Address = 3,
        Port = 4,
        User = 5,
        Password = 6,
        Disconnect = 7,
        LastConnection = 8,
        Gateway = 9,
        UpstreamSocket = 10,
        Host = 12,
        Cdb = 13
    };

    // Member name of a_param; throws std::runtime_error for a number without a name.
    static QString toString(Params a_param);
    static bool isParamsAvailable(const QelJsonCmdType &a_cmd, const Params &a_param);

    // Copy of a raw message fit for a log line: the value of every "password" member is
    // replaced by "***". Works on partial and malformed text too.
    static QByteArray maskSecrets(const QByteArray &a_raw);
    static QString maskSecrets(const QString &a_raw);

    static const QMap<QelJsonCmdType, QList<Params>> availableParams;
};

#endif // QELJSONPARAMS_H
