#ifndef QELCMDGEOIP_H
#define QELCMDGEOIP_H

#include "qelcmdserviceabstract.h"

// "geo ip": the service reports a GeoIP value.
class QelCmdGeoIP : public QelCmdServiceAbstract
{
    Q_OBJECT
public:
    explicit QelCmdGeoIP(QObject *a_parent = nullptr);

    void handle(const QJsonObject *a_params) override;
    void sendRequest();

signals:
    void sigGeoIP(QString a_value);
};

#endif // QELCMDGEOIP_H
