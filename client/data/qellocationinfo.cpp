/*
 * Fills and queries the upper-cased location map, and builds the default plugin folder of a
 * product.
 */
#include "qellocationinfo.h"

#include <QDebug>

void QelLocationInfo::addLocation(const QString &location, const QString &picturePath)
{
    // An empty name is stored under UNKNOWN; adding an existing name replaces its picture.
    QString key = location.toUpper();
    if (key.isEmpty())
        key = QStringLiteral("UNKNOWN");
    m_locations[key].setPicturePath(picturePath);
}

QString QelLocationInfo::picturePath(const QString &location) const
{
    const auto it = m_locations.constFind(location.toUpper());
    if (it == m_locations.constEnd()) {
        qWarning() << "Not found location. Return default!";
        return QString();
    }
    if (it->picturePath().isEmpty())
        qWarning() << "Not found picture for current location. Return default!";
    return it->picturePath();
}

QString QelPluginsPathControll::defaultPluginPath(QString productName)
{
    // The whole path is lower-cased: product Demo gives /opt/demo/qelps.
    return QStringLiteral("/opt/%1/qelps").arg(productName).toLower();
}
