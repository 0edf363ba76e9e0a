#ifndef QELGEOIP_H
#define QELGEOIP_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include "qel_mmdb_memory.h"

class QNetworkAccessManager;
class QNetworkReply;

// Finds the country of the client's external address: asks the current CDB server's
// "/my_ip" for the address and looks it up in the built-in country database. The lookup
// runs once, started by the constructor; sigCountryIsoCodeExists() tells it has ended.
class QelGeoIP : public QObject
{
    Q_OBJECT

public:
    static QelGeoIP *instance();
    explicit QelGeoIP(QObject *parent = nullptr);
    ~QelGeoIP() override;

    // The ISO code of the country of the address; empty when unknown.
    QString getCountryIsoCode(const QString &ip);

public slots:
    void onIPReceived(QNetworkReply *reply);

signals:
    void sigCountryIsoCodeExists();

protected:
    // Starts the lookup with another database file (the tests' own).
    QelGeoIP(QObject *parent, const QString &databasePath);

private:
    void start();

    MMDB_s m_mmdb;
    bool m_opened = false;
    QString m_path;
    QString m_countryIsoCode;
    QByteArray m_data;
    QNetworkAccessManager *m_manager = nullptr;
};

#endif // QELGEOIP_H
