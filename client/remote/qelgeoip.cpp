/*
 * Finds the country of this client's external address, once per object. The constructor loads the
 * country database into memory and asks the current CDB server's /my_ip for the address.
 * onIPReceived() then looks the address up, stores the ISO code in QelDataLocal and emits
 * sigCountryIsoCodeExists(). The signal also goes out when the request fails, when the answer is
 * not HTTP 200 and when no server is set.
 */
#include "qelgeoip.h"

#include "qeldatalocal.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

namespace {
const char c_databasePath[] = ":/GeoLite2-Country.mmdb";
}

QelGeoIP *QelGeoIP::instance()
{
    // A function-local static, built on the first call, which is when its lookup runs.
    static QelGeoIP s_instance;
    return &s_instance;
}

QelGeoIP::QelGeoIP(QObject *parent)
    : QelGeoIP(parent, QString::fromLatin1(c_databasePath))
{
}

QelGeoIP::QelGeoIP(QObject *parent, const QString &databasePath)
    : QObject(parent),
      m_mmdb(),
      m_path(databasePath),
      m_manager(new QNetworkAccessManager(this))
{
    // The lookup starts during construction, before any caller can connect to the signals.
    start();
}

QelGeoIP::~QelGeoIP()
{
    if (m_opened)
        qel_mmdb_close_memory(&m_mmdb);
}

void QelGeoIP::start()
{
    // Without the database file no request goes out and sigCountryIsoCodeExists() is not emitted.
    if (!QFile::exists(m_path)) {
        qDebug() << "Database file does not exist: " << m_path;
        return;
    }
    connect(m_manager, &QNetworkAccessManager::finished, this, &QelGeoIP::onIPReceived);

    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        m_data = file.readAll();
    // The database is opened from the bytes held in m_data. On failure m_opened stays false, and
    // getCountryIsoCode() returns an empty code for every address.
    const int status = MMDB_open_memory(m_data.constData(), size_t(m_data.size()), &m_mmdb);
    if (status != MMDB_SUCCESS)
        qDebug() << "Can't open " << m_path << " - " << MMDB_strerror(status);
    else
        m_opened = true;

    QelDataLocal *store = QelDataLocal::instance();
    const QString host = store->hasCurrentCdbServer() ? store->currentCdbServer().address : QString();
    if (host.isEmpty()) {
        // Without a server there is nobody to ask; the lookup ends at once.
        qWarning() << "No CDB server, the external address is not requested";
        // Queued with a zero delay, so a caller that connects right after construction still
        // receives the signal.
        QTimer::singleShot(0, this, &QelGeoIP::sigCountryIsoCodeExists);
        return;
    }
    m_manager->get(QNetworkRequest(QUrl(QStringLiteral("http://") + host + QStringLiteral("/my_ip"))));
}

void QelGeoIP::onIPReceived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Network error: " << reply->errorString();
        emit sigCountryIsoCodeExists();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qDebug() << "Network error: "
                 << "HTTP status" << status;
        emit sigCountryIsoCodeExists();
        return;
    }
    const QByteArray body = reply->readAll();
    const QString ip =
        QString::fromUtf8(body.constData(), int(qstrnlen(body.constData(), uint(body.size())))).trimmed();
    qDebug() << "External IP:" << ip;
    // Every failure inside the lookup yields an empty code, and that empty code is stored in
    // QelDataLocal as it is.
    m_countryIsoCode = getCountryIsoCode(ip);
    qDebug() << "Country ISO Code:" << m_countryIsoCode;
    QelDataLocal::instance()->setCountryCode(m_countryIsoCode);
    emit sigCountryIsoCodeExists();
}

QString QelGeoIP::getCountryIsoCode(const QString &ip)
{
    if (!m_opened) {
        qDebug() << "Database is not open.";
        return QString();
    }
    int gai_error = 0;
    int mmdb_error = MMDB_SUCCESS;
    const QByteArray address = ip.toUtf8();
    MMDB_lookup_result_s result = MMDB_lookup_string(&m_mmdb, address.constData(), &gai_error, &mmdb_error);
    if (mmdb_error != MMDB_SUCCESS) {
        qDebug() << "Error occurred while looking up the IP address: " << MMDB_strerror(mmdb_error);
        return QString();
    }
    if (!result.found_entry) {
        qDebug() << "No entry found for this IP address.";
        return QString();
    }
    MMDB_entry_data_s entry_data;
    const int status = MMDB_get_value(&result.entry, &entry_data, "country", "iso_code", NULL);
    if (status == MMDB_SUCCESS && entry_data.has_data && entry_data.type == MMDB_DATA_TYPE_UTF8_STRING)
        return QString::fromUtf8(entry_data.utf8_string, int(entry_data.data_size));
    qDebug() << "ISO code not found.";
    return QString();
}
