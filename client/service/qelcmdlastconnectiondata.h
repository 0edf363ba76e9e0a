#ifndef QELCMDLASTCONNECTIONDATA_H
#define QELCMDLASTCONNECTIONDATA_H

#include <QDateTime>

#include "qelcmdclientabstract.h"

// "get last connection data": when the current connection started, as local time
// "hh:mm:ss dd.MM.yyyy". sendCmd() without parameters asks for it.
class QelCmdLastConnectionData : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdLastConnectionData(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

signals:
    // An unreadable text arrives as an invalid time: the statistics show it as
    // disconnected rather than keep an old start.
    void sigLastConnectionData(QDateTime startTime);
};

#endif // QELCMDLASTCONNECTIONDATA_H
