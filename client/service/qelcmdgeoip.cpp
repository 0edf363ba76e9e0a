/*
 * The service side sends the GeoIP value. sendRequest() sends the bare command, and any incoming
 * body yields its "geo_ip" text, which is empty when absent.
 */
#include "qelcmdgeoip.h"

QelCmdGeoIP::QelCmdGeoIP(QObject *a_parent)
    : QelCmdServiceAbstract(QelJsonCmdType::GeoIp, a_parent)
{
}

void QelCmdGeoIP::handle(const QJsonObject *a_params)
{
    emit sigGeoIP(a_params ? a_params->value(QStringLiteral("geo_ip")).toString() : QString());
}

void QelCmdGeoIP::sendRequest() { sendCmd(); }
