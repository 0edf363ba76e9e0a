/*
 * Serves scripted HTTP answers to the dashboard client on one local TCP port. Each connection's
 * bytes are buffered until the header ends. The request line's target is then parsed into a method
 * and decoded query items and recorded, and answerFor picks a queued, handler, fixed or default
 * answer to write back. Default answers read the public state fields and the id state, which
 * Connect and expireId change and reset restores. Nothing is served unless the test spins the Qt
 * event loop.
 */
#include "qt_fake_dashboard.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

namespace {
// Two objects, a bare string and a number, so a client reading the list also meets entries that
// are not objects.
QJsonArray defaultWallets()
{
    return QJsonArray{QJsonObject{{"name", "w1"}, {"status", "Active"}},
                      QJsonObject{{"name", "w2"}, {"status", "non-Active"}}, "w3", 7};
}

QJsonArray defaultOrders()
{
    return QJsonArray{QJsonObject{{"pkey", "K1"},
                                  {"hash", "0xORDER1"},
                                  {"node_addr", "A"},
                                  {"node_location", "Nowhere"},
                                  {"price", "1"},
                                  {"price_unit", "DAY"},
                                  {"srv_uid", "1"},
                                  {"direction", "sell"},
                                  {"units", "1"},
                                  {"version", "1"}}};
}

// The reason phrase is always OK whatever the status, and Content-Length comes from the body size,
// so an empty body gives Content-Length: 0.
QByteArray httpResponse(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

// Linear scan returning the first match, so for ?id=a&id=b the value of id is a; a missing key and
// an empty value both give an empty string, which has() tells apart.
QString FakeDashboard::Request::value(const QString &key) const
{
    for (const auto &item : items)
        if (item.first == key)
            return item.second;
    return QString();
}

bool FakeDashboard::Request::has(const QString &key) const
{
    for (const auto &item : items)
        if (item.first == key)
            return true;
    return false;
}

QStringList FakeDashboard::Request::keys() const
{
    QStringList out;
    for (const auto &item : items)
        out << item.first;
    return out;
}

// reset() runs first so wallets, networks, orders and the id are filled in before any connection
// can be accepted.
FakeDashboard::FakeDashboard(QObject *parent)
    : QObject(parent)
{
    reset();
    connect(&m_server, &QTcpServer::newConnection, this, &FakeDashboard::onNewConnection);
}

FakeDashboard::~FakeDashboard() { stop(); }

// Returns true at once when already listening; otherwise retries listen every 100 ms while
// spinning the event loop, giving up once more than waitMs has passed.
bool FakeDashboard::start(int waitMs)
{
    if (m_server.isListening())
        return true;
    // Another test program may still hold the fixed port for a moment.
    QElapsedTimer timer;
    timer.start();
    while (!m_server.listen(QHostAddress(QHostAddress::LocalHost), Port)) {
        if (timer.elapsed() > waitMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

void FakeDashboard::stop() { m_server.close(); }

QByteArray FakeDashboard::ok(const QJsonValue &data)
{
    QJsonObject envelope{{"status", "ok"}};
    envelope.insert("data", data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

QByteArray FakeDashboard::okStatus() { return QByteArrayLiteral("{\"status\":\"ok\"}"); }

QByteArray FakeDashboard::error(const QString &message)
{
    return QJsonDocument(QJsonObject{{"status", "error"}, {"errorMsg", message}}).toJson(QJsonDocument::Compact);
}

QByteArray FakeDashboard::status(const QString &status)
{
    return QJsonDocument(QJsonObject{{"status", status}}).toJson(QJsonDocument::Compact);
}

void FakeDashboard::setAnswer(const QString &method, const Answer &answer) { m_fixed[method] = answer; }

void FakeDashboard::queueAnswer(const QString &method, const Answer &answer) { m_queued[method].append(answer); }

void FakeDashboard::setHandler(const QString &method, Handler handler) { m_handlers[method] = std::move(handler); }

// Only the scripting of that method is dropped; state fields and recorded requests stay.
void FakeDashboard::clear(const QString &method)
{
    m_fixed.remove(method);
    m_queued.remove(method);
    m_handlers.remove(method);
}

// The id returns to abc and the counter to 0, so after expireId the next Connect issues abc1, and
// abc2 after a second expiry.
void FakeDashboard::reset()
{
    m_fixed.clear();
    m_queued.clear();
    m_handlers.clear();
    m_requests.clear();
    dashboardVersion = QStringLiteral("2.10");
    nodeVersion = QStringLiteral("5.2");
    wallets = defaultWallets();
    networks = QJsonArray{"netA", 5, "netB"};
    certificates = QStringList{"node-addr-ostrel-orlith-cert_public"};
    txHash = QStringLiteral("0xH");
    orders = defaultOrders();
    fee = QStringLiteral("0.05");
    checkId = true;
    m_id = QStringLiteral("abc");
    m_expired = false;
    m_idCounter = 0;
}

void FakeDashboard::expireId() { m_expired = true; }

int FakeDashboard::count(const QString &method) const
{
    int n = 0;
    for (const Request &request : m_requests)
        n += request.method == method;
    return n;
}

FakeDashboard::Request FakeDashboard::last(const QString &method) const
{
    // Scans backwards so the newest match wins; with no match the empty Request has an empty
    // method and no items.
    for (int i = m_requests.size() - 1; i >= 0; --i)
        if (m_requests[i].method == method)
            return m_requests[i];
    return Request();
}

QStringList FakeDashboard::methods() const
{
    QStringList out;
    for (const Request &request : m_requests)
        out << request.method;
    return out;
}

// Polls count every 5 ms while spinning the event loop, which is what lets onReadyRead record
// requests; requests recorded before the call count too, so n is a total rather than new arrivals.
bool FakeDashboard::waitForRequest(const QString &method, int n, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (count(method) < n) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void FakeDashboard::onNewConnection()
{
    // Drains every pending connection; each socket is parented to the fake, deletes itself on
    // disconnect, and hands readyRead to onReadyRead with its own pointer.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    }
}

void FakeDashboard::onReadyRead(QTcpSocket *socket)
{
    // Partial data lives in a dynamic property of the socket, giving each connection its own
    // buffer; after fakeServed is set, later bytes are still read but ignored.
    QByteArray buffer = socket->property("fakeBuffer").toByteArray() + socket->readAll();
    if (socket->property("fakeServed").toBool())
        return;
    // A request body is never read, only the header end matters; until the blank line arrives the
    // buffer is stored back and nothing is recorded.
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("fakeBuffer", buffer);
        return;
    }
    // Set before answering, so each connection gets at most one answer.
    socket->setProperty("fakeServed", true);
    const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
    // The target is the second space-separated field, e.g. GET /?method=Connect HTTP/1.1 gives
    // /?method=Connect; a line without it yields an empty target and method.
    const Request request = parseTarget(line.split(' ').value(1));
    m_requests.append(request);
    const Answer answer = answerFor(request);
    switch (answer.kind) {
    case Answer::Body:
        socket->write(httpResponse(answer.status, answer.body));
        socket->disconnectFromHost();
        break;
    case Answer::Close:
        // The connection is reset with no response at all, and the socket is scheduled for
        // deletion here as well.
        socket->abort();
        socket->deleteLater();
        break;
    case Answer::Silence:
        // The socket stays open and unanswered, so the client runs into its own timeout.
        break;
    }
}

// Splits the text after the first ? on &, skipping empty items such as one left by a trailing &;
// an item without = becomes a key with an empty value. Only %XX escapes are decoded, so + stays +,
// and a bare /? yields no items and method "".
FakeDashboard::Request FakeDashboard::parseTarget(const QByteArray &target)
{
    Request request;
    request.target = target;
    const int question = target.indexOf('?');
    if (question >= 0) {
        for (const QByteArray &item : target.mid(question + 1).split('&')) {
            if (item.isEmpty())
                continue;
            const int equals = item.indexOf('=');
            const QByteArray key = equals >= 0 ? item.left(equals) : item;
            const QByteArray value = equals >= 0 ? item.mid(equals + 1) : QByteArray();
            request.items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                                  QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
        }
    }
    request.method = request.value(QStringLiteral("method"));
    return request;
}

FakeDashboard::Answer FakeDashboard::answerFor(const Request &request)
{
    auto queued = m_queued.find(request.method);
    // A queued answer is consumed; an emptied queue stays in the map and falls through to the
    // handler, fixed and default answers.
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (m_handlers.contains(request.method))
        return m_handlers[request.method](request);
    if (m_fixed.contains(request.method))
        return m_fixed[request.method];
    return defaultAnswer(request);
}

// Empty method, GetVersions and Connect are matched before the id check, so they work without an
// id; every later method, unknown ones included, first gets Incorrect id when checkId is set and
// the id is wrong or expired.
FakeDashboard::Answer FakeDashboard::defaultAnswer(const Request &request)
{
    const QString &method = request.method;
    if (method.isEmpty())
        return Answer::json(okStatus());
    if (method == QLatin1String("GetVersions"))
        return Answer::json(ok(QJsonObject{{"vantris-dashboard", dashboardVersion}, {"vantris-node", nodeVersion}}));
    if (method == QLatin1String("Connect")) {
        // Only after expireId does Connect issue a new id; clearing the expiry here lets later
        // requests carrying abc1 pass.
        if (m_expired) {
            m_id = QStringLiteral("abc") + QString::number(++m_idCounter);
            m_expired = false;
        }
        return Answer::json(ok(QJsonObject{{"id", m_id}}));
    }
    // While expired even a matching id is refused, until the next Connect.
    if (checkId && (m_expired || request.value(QStringLiteral("id")) != m_id))
        return Answer::json(error(QStringLiteral("Incorrect id")));
    if (method == QLatin1String("GetNodeStatus") || method == QLatin1String("GetMempoolTxHash") ||
        method == QLatin1String("GetLedgerTxHash"))
        return Answer::json(okStatus());
    if (method == QLatin1String("GetWallets"))
        return Answer::json(ok(wallets));
    if (method == QLatin1String("GetNetworks"))
        return Answer::json(ok(networks));
    if (method == QLatin1String("GetDataWallet")) {
        const QJsonObject token{{"tokenName", "T"}, {"balance", "1"}, {"vedirez", "0"}};
        return Answer::json(ok(QJsonArray{QJsonObject{
            {"network", "netA"}, {"address", "addr-" + request.value("walletName")}, {"tokens", QJsonArray{token}}}}));
    }
    if (method == QLatin1String("GetCertificates"))
        return Answer::json(ok(QJsonArray::fromStringList(certificates)));
    // The name joins certificates only once, so creating the same certName twice returns the same
    // name with no duplicate; a missing certName gives _public.
    if (method == QLatin1String("CreateCertificate")) {
        const QString name = request.value(QStringLiteral("certName")) + QStringLiteral("_public");
        if (!certificates.contains(name))
            certificates << name;
        return Answer::json(ok(QJsonObject{{"name", name}}));
    }
    if (method == QLatin1String("CondTxCreate"))
        return Answer::json(ok(QJsonObject{{"hash", txHash}}));
    if (method == QLatin1String("GetOrdersList"))
        return Answer::json(ok(orders));
    if (method == QLatin1String("GetNodeIP"))
        return Answer::json(ok(QJsonObject{{"A", "10.1.2.3"}}));
    if (method == QLatin1String("GetFee")) {
        const QJsonObject networkFee{{"network_fee", QJsonObject{{"fee_coins", fee}}}};
        // The outer key is the request's net value; without net the key is empty.
        return Answer::json(ok(QJsonObject{{request.value(QStringLiteral("net")), networkFee}}));
    }
    if (method == QLatin1String("NodeDump"))
        return Answer::json(ok(QJsonArray{QJsonObject{{"node address", "A"}, {"ipv4", "10.1.2.3"}, {"port", "8079"}}}));
    if (method == QLatin1String("GetListKeys"))
        return Answer::json(ok(QJsonObject{{"keys", QJsonArray{QJsonObject{{"pKey hash", "K1"}}}}}));
    if (method == QLatin1String("GetNetId"))
        return Answer::json(ok(QJsonObject{{"id", "0x0404"}}));
    return Answer::json(error(QStringLiteral("Unknown method")));
}
