/*
 * Sends HTTP requests through the SDK client and brings each outcome back to the Qt side. A caller
 * creates a QelNetworkReply and passes it to a QelConnectClient call; issue() then hands the
 * reply's address to the SDK as the callback argument. The SDK's data, error and progress
 * callbacks copy what they get and queue a lambda onto the reply's thread through
 * QelReplyDelivery. That lambda fills the reply, emits finished() or sigError() and schedules the
 * reply's deletion. QelHttpPing uses this path to time one GET.
 */
#include "qelnetwork.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <memory>

#include "qelreactor.h"

namespace {
// Connect timeout in milliseconds (20 s), set before every GET and POST.
const uint64_t c_connectTimeoutMs = 20000;
const char *const c_managerPrefix = "[QelNetworkAccessManager]";
const char *const c_pingPrefix = "[QelHttpPing] ";

// The system's text for an error number; thread-safe, unlike strerror().
QString describeError(int code)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof(buffer)));
}
} // namespace

// Runs on the reply's thread: stores the outcome, signals it once and releases the reply.
struct QelReplyDelivery {
    static void success(QelNetworkReply *reply, QByteArray body)
    {
        // The reply is the context object, so the lambda runs on the reply's thread. Everything it
        // needs is captured by value, so nothing from the callback's stack is read later.
        QMetaObject::invokeMethod(
            reply,
            [reply, body]() {
                reply->m_body = body;
                reply->m_errorCode = 0;
                emit reply->finished();
                // Deletion waits until control returns to the event loop, so slots connected to
                // finished() can still read the reply.
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }

    static void failure(QelNetworkReply *reply, int code, const QString &text)
    {
        QMetaObject::invokeMethod(
            reply,
            [reply, code, text]() {
                reply->m_errorCode = code;
                reply->m_errorString = text;
                emit reply->sigError();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }

    // Progress does not end the reply; it only updates the counts and emits progressUpdate() with
    // the bytes received so far.
    static void progress(QelNetworkReply *reply, unsigned received, unsigned total)
    {
        QMetaObject::invokeMethod(
            reply,
            [reply, received, total]() {
                reply->m_received = received;
                reply->m_expected = total;
                emit reply->progressUpdate(received);
            },
            Qt::QueuedConnection);
    }
};

namespace {
void onResponse(const char *prefix, void *body, size_t size, void *arg)
{
    auto *reply = static_cast<QelNetworkReply *>(arg);
    // The body is copied here, while the callback's buffer is still valid. A null body gives an
    // empty copy, whatever size says.
    const QByteArray copy(static_cast<const char *>(body), body ? static_cast<int>(size) : 0);
    qDebug().noquote() << QString("%1Qel Client HTTP Request: response received, size=%2").arg(prefix).arg(size);
    QelReplyDelivery::success(reply, copy);
}

void onError(const char *prefix, int code, void *arg)
{
    // A failure never carries the success code.
    if (code == 0)
        code = -1;
    // By this point a code of 0 has become -1, so the errorCode() of a failed reply is never 0.
    const QString text = describeError(code);
    qWarning().noquote() << QString("%1Qel Client HTTP Request: error code %2: %3").arg(prefix).arg(code).arg(text);
    QelReplyDelivery::failure(static_cast<QelNetworkReply *>(arg), code, text);
}

void onProgress(const char *prefix, unsigned received, unsigned total, void *arg)
{
    qDebug().noquote()
        << QString("%1Qel Client HTTP Progress update: response received, size=%2").arg(prefix).arg(received);
    QelReplyDelivery::progress(static_cast<QelNetworkReply *>(arg), received, total);
}

void issue(const char *method, const QString &host, quint16 port, const QString &path, const QByteArray *body,
           const QString &headers, QelNetworkReply &reply, qel_client_http_callback_data_t onData,
           qel_client_http_callback_error_t onFail)
{
    // Without a running reactor the request would never be answered: fail it now.
    if (!QelReactor::ensureStarted()) {
        // Reported through the error callback at once, on the caller's thread. The delivery is
        // still queued, so sigError() arrives only after this call returns.
        onFail(ENETDOWN, &reply);
        return;
    }
    const QByteArray host8 = host.toLocal8Bit();
    const QByteArray path8 = path.toLocal8Bit();
    const QByteArray headers8 = headers.toLocal8Bit();
    // The content type is always text/plain. An empty header string is passed as null, and a GET
    // passes a null body with size 0.
    qel_client_http_request(nullptr, host8.constData(), port, method, "text/plain", path8.constData(),
                            body ? body->constData() : nullptr, body ? static_cast<size_t>(body->size()) : 0, nullptr,
                            onData, onFail, &reply, headers8.isEmpty() ? nullptr : headers8.constData());
}
} // namespace

void QelNetworkAccessManager::requestHttp_GET(const QString &host, quint16 port, const QString &path,
                                              const QString &headers, QelNetworkReply &reply)
{
    qDebug().noquote() << "Qel Client HTTP Requested - GET: " + path;
    // The timeout is set before each GET and POST; the ping GET leaves it as it was.
    qel_client_http_set_connect_timeout_ms(c_connectTimeoutMs);
    issue("GET", host, port, path, nullptr, headers, reply, responseCallback, responseCallbackError);
}

void QelNetworkAccessManager::requestHttp_POST(const QString &host, quint16 port, const QString &path,
                                               const QByteArray &body, const QString &headers, QelNetworkReply &reply)
{
    qDebug().noquote() << "Qel Client HTTP Requested - POST: " + path;
    qel_client_http_set_connect_timeout_ms(c_connectTimeoutMs);
    issue("POST", host, port, path, &body, headers, reply, responseCallback, responseCallbackError);
}

void QelNetworkAccessManager::requestHttp_GET_for_ping(const QString &host, quint16 port, const QString &path,
                                                       const QString &headers, QelNetworkReply &reply)
{
    qDebug().noquote() << "[QelNetworkAccessManager] Qel Client HTTP Requested - GET: " + path;
    // Ping requests use QelHttpPing's callbacks, which differ only in their log prefix.
    issue("GET", host, port, path, nullptr, headers, reply, QelHttpPing::responseCallback,
          QelHttpPing::responseCallbackError);
}

void QelNetworkAccessManager::responseCallback(void *body, size_t size, void *arg, http_status_code)
{
    onResponse(c_managerPrefix, body, size, arg);
}

void QelNetworkAccessManager::responseCallbackError(int code, void *arg) { onError(c_managerPrefix, code, arg); }

void QelNetworkAccessManager::responseProgressCallback(unsigned received, unsigned total, void *arg)
{
    onProgress(c_managerPrefix, received, total, arg);
}

QelConnectClient::QelConnectClient(QObject *parent)
    : QObject(parent),
      m_manager(new QelNetworkAccessManager(this))
{
}

QelConnectClient *QelConnectClient::instance()
{
    // Created on first use and never deleted.
    static QelConnectClient *s_instance = new QelConnectClient(nullptr);
    return s_instance;
}

void QelConnectClient::request_GET(const QString &host, quint16 port, const QString &path, QelNetworkReply &reply,
                                   const QString &headers, bool)
{
    // The trailing bool of the public calls is not used.
    m_manager->requestHttp_GET(host, port, path, headers, reply);
}

void QelConnectClient::request_GET_for_ping(const QString &host, quint16 port, const QString &path,
                                            QelNetworkReply &reply, const QString &headers, bool)
{
    m_manager->requestHttp_GET_for_ping(host, port, path, headers, reply);
}

void QelConnectClient::request_POST(const QString &host, quint16 port, const QString &path, const QByteArray &body,
                                    QelNetworkReply &reply, const QString &headers, bool)
{
    m_manager->requestHttp_POST(host, port, path, body, headers, reply);
}

void QelHttpPing::responseCallback(void *body, size_t size, void *arg, http_status_code)
{
    onResponse(c_pingPrefix, body, size, arg);
}

void QelHttpPing::responseCallbackError(int code, void *arg) { onError(c_pingPrefix, code, arg); }

void QelHttpPing::responseProgressCallback(unsigned received, unsigned total, void *arg)
{
    onProgress(c_pingPrefix, received, total, arg);
}

void QelHttpPing::sendRequest(const QString &host, quint16 port)
{
    auto *reply = new QelNetworkReply;
    // Shared so that the timer lives as long as the finished() handler that reads it. elapsed()
    // gives the milliseconds since just before the request went out.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    connect(reply, &QelNetworkReply::finished, this, [this, reply, timer]() {
        if (reply->errorCode() != 0)
            emit sigNetworkError(reply->errorString());
        else
            emit sigResponse(timer->elapsed());
    });
    connect(reply, &QelNetworkReply::sigError, this, [this, reply]() { emit sigNetworkError(reply->errorString()); });
    // The path is empty. The reply deletes itself once either of its signals has gone out.
    QelConnectClient::instance()->request_GET_for_ping(host, port, "", *reply, "");
}
