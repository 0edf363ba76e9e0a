// GeoIP test helpers: a lookup on a database file of the test's own, and a network
// reply whose error, status and body the test chooses.
#pragma once

#include "qelgeoip.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstring>

class TestGeoIP : public QelGeoIP
{
public:
    explicit TestGeoIP(const QString &databasePath)
        : QelGeoIP(nullptr, databasePath)
    {
    }
};

class FakeReply : public QNetworkReply
{
public:
    FakeReply(NetworkError error, int status, const QByteArray &body)
        : m_body(body)
    {
        setError(error, QStringLiteral("fake failure"));
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_body.size() - m_pos);
        if (n <= 0)
            return -1;
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};
