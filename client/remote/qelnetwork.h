#ifndef QELNETWORK_H
#define QELNETWORK_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

#include "qel_client_http.h"

// The outcome of one HTTP request. It is handed to exactly one request, signals exactly one
// of finished() or sigError() on its own thread and then deletes itself (deleteLater).
class QelNetworkReply : public QObject
{
    Q_OBJECT
public:
    QelNetworkReply() = default;

    const QByteArray &body() const { return m_body; }
    int errorCode() const { return m_errorCode; }
    const QString &errorString() const { return m_errorString; }
    size_t bytesReceived() const { return m_received; }
    size_t bytesExpected() const { return m_expected; }

signals:
    void finished();
    void sigError();
    void progressUpdate(size_t bytes);

private:
    friend class QelNetworkAccessManager;
    friend class QelHttpPing;
    friend struct QelReplyDelivery;

    QByteArray m_body;
    int m_errorCode = 0;
    QString m_errorString;
    size_t m_received = 0;
    size_t m_expected = 0;
};

// Issues requests through the SDK's HTTP client and fills a QelNetworkReply from its
// callbacks. The callbacks run on an SDK worker; they only copy what they get and queue
// the delivery to the reply's own thread.
class QelNetworkAccessManager : public QObject
{
    Q_OBJECT
public:
    explicit QelNetworkAccessManager(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void requestHttp_GET(const QString &host, quint16 port, const QString &path, const QString &headers,
                         QelNetworkReply &reply);
    void requestHttp_POST(const QString &host, quint16 port, const QString &path, const QByteArray &body,
                          const QString &headers, QelNetworkReply &reply);
    void requestHttp_GET_for_ping(const QString &host, quint16 port, const QString &path, const QString &headers,
                                  QelNetworkReply &reply);

    static void responseCallback(void *body, size_t size, void *arg, http_status_code status);
    static void responseCallbackError(int code, void *arg);
    static void responseProgressCallback(unsigned received, unsigned total, void *arg);

signals:
    void finished();
};

// A thin client around one QelNetworkAccessManager; instance() is the shared one.
class QelConnectClient : public QObject
{
    Q_OBJECT
public:
    explicit QelConnectClient(QObject *parent = nullptr);

    static QelConnectClient *instance();

    void request_GET(const QString &host, quint16 port, const QString &path, QelNetworkReply &reply,
                     const QString &headers = QString(), bool = false);
    void request_GET_for_ping(const QString &host, quint16 port, const QString &path, QelNetworkReply &reply,
                              const QString &headers = QString(), bool = false);
    void request_POST(const QString &host, quint16 port, const QString &path, const QByteArray &body,
                      QelNetworkReply &reply, const QString &headers = QString(), bool = false);

private:
    QelNetworkAccessManager *m_manager;
};

// Measures how long an HTTP server takes to answer a plain GET of "/".
class QelHttpPing : public QObject
{
    Q_OBJECT
public:
    explicit QelHttpPing(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    static void responseCallback(void *body, size_t size, void *arg, http_status_code status);
    static void responseCallbackError(int code, void *arg);
    static void responseProgressCallback(unsigned received, unsigned total, void *arg);

public slots:
    void sendRequest(const QString &host, quint16 port);

signals:
    void sigResponse(qint64 requestTime);
    void sigNetworkError(QString);
};

#endif // QELNETWORK_H
