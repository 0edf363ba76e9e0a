// A fake blockchain dashboard for the tests: a QTcpServer on 127.0.0.1:8045 (the
// dashboard's fixed port, so every test that uses it must be named *_serial) that answers
// the dashboard client's GET requests "/?method=<name>&<parameters>".
//
// It lives on the test's thread and only serves while the test spins the Qt event loop
// (QSignalSpy::wait, QTest::qWait, waitForRequest below).
//
// Default answers (one per method, each a JSON envelope), stateful where a flow needs it:
//   "" (the bare "?")    {"status":"ok"}
//   GetVersions          data {"vantris-dashboard": dashboardVersion, "vantris-node": nodeVersion}
//   Connect              data {"id": <current id>}; each Connect after expireId() issues a new id
//   GetNodeStatus        {"status":"ok"}
//   GetWallets           data wallets()  (default [{"name":"w1","status":"Active"},
//                                         {"name":"w2","status":"non-Active"},"w3",7])
//   GetNetworks          data networks() (default ["netA",5,"netB"])
//   GetDataWallet        data [{"network":"netA","address":"addr-<walletName>",
//                                "tokens":[{"tokenName":"T","balance":"1","vedirez":"0"}]}]
//   GetCertificates      data certificates() (default ["node-addr-ostrel-orlith-cert_public"])
//   CreateCertificate    data {"name": certName + "_public"}, and that name joins certificates()
//   CondTxCreate         data {"hash": txHash()} (default "0xH")
//   GetMempoolTxHash     {"status":"ok"} (found); GetLedgerTxHash the same
//   GetOrdersList        data orders() (default one order, pkey "K1", node_addr "A")
//   GetNodeIP            data {"A": "10.1.2.3"}
//   GetFee               data {<net>: {"network_fee": {"fee_coins": fee()}}} (default "0.05")
//   NodeDump             data [{"node address":"A","ipv4":"10.1.2.3","port":"8079"}]
//   GetListKeys          data {"keys": [{"pKey hash":"K1"}]}
//   GetNetId             data {"id": "0x0404"}
// Unknown methods get {"status":"error","errorMsg":"Unknown method"}.
//
// Id check (on by default): every method but "", GetVersions and Connect must carry the
// current id as "id", else the answer is {"status":"error","errorMsg":"Incorrect id"}.
//
// Scripting, per method name (the value of "method"; "" for the bare "?"):
//   - setAnswer(m, Answer)   replaces the default answer of m until clear(m) or reset();
//   - queueAnswer(m, Answer) answers the next request of m once (queued answers come first,
//                            in order);
//   - setHandler(m, fn)      computes the answer from the request, for every request of m.
//   Precedence: a queued answer, then the handler, then the fixed answer, then the default.
//   An Answer is a body (sent with an exact Content-Length, which may be 0), silence (the
//   connection stays open without a byte, so the client times out) or a close without
//   answer. Helpers build the usual bodies: ok(data), okStatus(), error(msg), status(s).
//
// Every request is recorded (requests(), count(m), last(m)) with its decoded query.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class FakeDashboard : public QObject
{
public:
    static const quint16 Port = 8045;

    // One request as the fake received it.
    struct Request {
        QByteArray target; // the raw request target, e.g. "/?method=Connect"
        QString method; // decoded "method" value; "" for "?"
        QList<QPair<QString, QString>> items; // every query item, decoded, in order
        QString value(const QString &key) const; // the first item of that name; "" when none
        bool has(const QString &key) const;
        QStringList keys() const; // item names in order
    };

    // What to do with one request.
    struct Answer {
        enum Kind { Body, Silence, Close };
        Kind kind = Body;
        QByteArray body;
        int status = 200;

        // Any bytes, JSON or not; an empty body goes with "Content-Length: 0".
        static Answer json(const QByteArray &body) { return Answer{Body, body, 200}; }
        static Answer silence() { return Answer{Silence, QByteArray(), 200}; }
        static Answer close() { return Answer{Close, QByteArray(), 200}; }
    };
    using Handler = std::function<Answer(const Request &)>;

    explicit FakeDashboard(QObject *parent = nullptr);
    ~FakeDashboard() override;

    // Listens on 127.0.0.1:8045, waiting up to `waitMs` for the port to be free; false
    // when it stays taken.
    bool start(int waitMs = 30000);
    void stop();
    bool isListening() const { return m_server.isListening(); }

    // Envelope bodies.
    static QByteArray ok(const QJsonValue &data);
    static QByteArray okStatus();
    static QByteArray error(const QString &message);
    static QByteArray status(const QString &status);

    void setAnswer(const QString &method, const Answer &answer);
    void setAnswer(const QString &method, const QByteArray &body) { setAnswer(method, Answer::json(body)); }
    void queueAnswer(const QString &method, const Answer &answer);
    void queueAnswer(const QString &method, const QByteArray &body) { queueAnswer(method, Answer::json(body)); }
    void setHandler(const QString &method, Handler handler);
    // Drops the scripted answers of one method, or of all (reset also restores the state
    // below to its defaults and forgets the recorded requests).
    void clear(const QString &method);
    void reset();

    // State behind the default answers.
    QString dashboardVersion = QStringLiteral("2.10");
    QString nodeVersion = QStringLiteral("5.2");
    QJsonArray wallets;
    QJsonArray networks;
    QStringList certificates;
    QString txHash = QStringLiteral("0xH");
    QJsonArray orders;
    QString fee = QStringLiteral("0.05");
    bool checkId = true;

    // The id the next Connect hands out, and the one every request must carry.
    QString currentId() const { return m_id; }
    void setCurrentId(const QString &id) { m_id = id; }
    // The current id stops being valid: requests carrying it get "Incorrect id", and the
    // next Connect issues a new one.
    void expireId();

    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int count(const QString &method) const;
    // The last request of that method; an empty request when none came.
    Request last(const QString &method) const;
    QStringList methods() const; // methods of the recorded requests, in order
    // Spins the event loop until `count(method)` reaches `n` or the time runs out.
    bool waitForRequest(const QString &method, int n = 1, int timeoutMs = 5000);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    Answer answerFor(const Request &request);
    Answer defaultAnswer(const Request &request);
    static Request parseTarget(const QByteArray &target);

    QTcpServer m_server;
    QMap<QString, Answer> m_fixed;
    QMap<QString, QList<Answer>> m_queued;
    QMap<QString, Handler> m_handlers;
    QList<Request> m_requests;
    QString m_id;
    bool m_expired = false;
    int m_idCounter = 0;
};
