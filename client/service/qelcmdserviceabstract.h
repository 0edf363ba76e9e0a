#ifndef QELCMDSERVICEABSTRACT_H
#define QELCMDSERVICEABSTRACT_H

#include "qelcmdabstract.h"

// Base of the commands that belong to the service side ("send server data", "client
// info", "geo ip"): what they send travels under "result", also from the client.
class QelCmdServiceAbstract : public QelCmdAbstract
{
    Q_OBJECT
public:
    explicit QelCmdServiceAbstract(QelJsonCmdType a_cmd, QObject *a_parent = nullptr);

    // Sends {"error": {"code": a_code, "message": a_message}} as this command's "result".
    void sendSimpleError(int a_code, const QString &a_message);
};

#endif // QELCMDSERVICEABSTRACT_H
