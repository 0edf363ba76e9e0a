#ifndef QELNODEWEB3_H
#define QELNODEWEB3_H

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "qelnetwork.h"
#include "qelnodeweb3parse.h"

// The client of the local blockchain dashboard's HTTP API (port 8045).
//
// Every operation is one GET of "/?method=<name>&<parameters>" and every answer a JSON
// envelope {"status", "data", "errorMsg"}. Each answer becomes a result signal or
// sigError(code, message); nothing blocks. Its user sends one request at a time and waits
// for the answer, but an answer is always read against the request it belongs to, so an
// overlapping request never makes one answer pass for another.
//
// Parameter values are percent-encoded in the query, so names and amounts reach the
// dashboard as they are, whatever characters they hold.
//
// An "Incorrect id" answer empties the id, emits sigIncorrectId() and sends Connect
// (nothing else is signalled), except as the answer to Connect itself and after three
// such new Connects in a row without a usable answer between: then it is an ordinary
// base + 40000 error.
//
// Error codes: base = method id x 100000; base + c for a transport failure with the HTTP
// layer's code c, base + 20000 an empty answer, base + 30000 not JSON, base + 40000 a
// status other than "ok" with a message, base + 50000 one without, base + 60000 status
// "ok" with a payload of the wrong shape (a result the caller waits for would otherwise
// never come: no list, id, name, hash or fee where one is due); GetVersions reports
// 230/231 for a bad envelope and 232/233/234 when the dashboard and/or the node are older
// than the minima of the settings store.
//
// All slots run on the thread that owns the client (the main thread); the HTTP layer's
// answers reach it as queued calls.
class QelNodeWeb3 : public QObject
{
    Q_OBJECT
public:
    enum ReplyMethodID : quint16 {
        Unknown = 0,
        Connect = 1,
        GetNodeStatus = 2,
        GetWallets = 3,
        GetNetworks = 4,
        GetDataWallet = 5,
        GetCertificates = 6,
        CreateCertificate = 7,
        CondTxCreate = 8,
        GetMempoolTxHash = 9,
        GetLedgerTxHash = 10,
        GetOrdersList = 11,
        GetNodeIP = 12,
        GetFee = 13,
        NodeDump = 14,
        GetListKeys = 15,
        GetNetId = 16
    };

    // One row of the method table; a name not in the table gives the empty record.
    struct ReplyMethod {
        quint16 id = 0;
        bool connectFlag = false; // a transport failure also means "not connected"
        QString errorText; // reported on a transport failure or an empty answer
        int baseErrorCode = 0; // id x 100000
    };

    // Host of every request: the local machine.
    static const QString WEB3_URL;
    // Port of the dashboard.
    static const quint16 WEB3_PORT = 8045;

    // Delay before Connect is sent again after the dashboard refused it.
    struct Delays {
        int refusedConnectResendMs = 500;
    };

    explicit QelNodeWeb3(QObject *parent);
    ~QelNodeWeb3() override;

    // The process-wide method table (16 rows) and a row of it by method name.
    static const QHash<QString, ReplyMethod> &methodTable();
    static ReplyMethod replyMethod(const QString &method);

    QString connectionId() const { return m_connectionId; }
    QString networkName() const { return m_networkName; }

    // Tests may shorten the delays; the defaults are the product's values.
    void setDelays(const Delays &delays) { m_delays = delays; }
    const Delays &delays() const { return m_delays; }

signals:
    void sigError(int errorCode, QString errorMessage);
    void sigReceivedWalletsList(QStringList);
    void sigReceivedNetworksList(QStringList);
    void sigWalletDataReady(QJsonArray);
    void sigReceivedCertificatestList(QStringList);
    void sigCreatedCertificate(QString);
    void sigCondTxCreateSuccess(QString hash);
    void sigMempoolContainHash();
    void sigLedgerContainHash();
    void sigOrderList(QJsonArray);
    void sigNodeIp(QJsonObject);
    void sigNetId(QString netId);
    void sigFee(QString fee);
    void sigFeeData(QJsonObject);
    void connectionIdReceived(QString connectionId);
    void sigNodeDump(QList<QMap<QString, QString>> nodeDump);
    void sigListKeys(QList<QString> listKeys);
    void statusOk();
    void nodeDetected();
    void nodeNotDetected();
    void nodeNotConnected();
    void sigIncorrectId();

public slots:
    void nodeDetectRequest();
    void nodeDetectedRequest();
    void nodeVersionsRequest();
    void nodeConnectionRequest();
    void nodeStatusRequest();
    void walletsRequest();
    void networksRequest();
    void walletDataRequest(QString walletName);
    void getCertificates();
    void createCertificate(QString certType, QString certName);
    void condTxCreateRequest(QString walletName, QString networkName, QString sertificateName, QString tokenName,
                             QString value, QString unit, QString fee);
    void getMempoolTxHashRequest(QString transactionHash, QString networkName);
    void getLedgerTxHashRequest(QString transactionHash, QString networkName);
    void getOrdersListRequest(QString networkName, QString tokenName, QString minPrice, QString maxPrice, QString unit);
    void nodeDumpRequest(QString networkName);
    void getNodeIPRequest(QString networkName, QJsonArray orderList);
    void getFeeRequest(QString networkName);
    void getNetIdRequest(QString networkName);
    void getListKeysRequest(QString networkName);

private slots:
    void sendRequest(QString request);
    void replyError(int errorCode, QString errorString, QString errorGuiMessage);
    void parseJson(QString replyData, int baseErrorCode, QString a_replyName, QJsonDocument *a_destDoc = nullptr);
    void parseReplyStatus(QString replyData, int baseErrorCode);
    void parseReplyConnect(QString replyData, int baseErrorCode);
    void parseReplyNetworks(QString replyData, int baseErrorCode);
    void parseReplyWallets(QString replyData, int baseErrorCode);
    void parseDataWallet(QString replyData, int baseErrorCode);
    void parseCertificates(QString replyData, int baseErrorCode);
    void parseCreateCertificate(QString replyData, int baseErrorCode);
    void parseCondTxCreateReply(QString replyData, int baseErrorCode);
    void parseLedgerReply(QString replyData, int baseErrorCode);
    void parseMempoolReply(QString replyData, int baseErrorCode);
    void parseOrderList(QString replyData, int baseErrorCode);
    void parseNodeIp(QString replyData, int baseErrorCode);
    void parseFee(QString replyData, int baseErrorCode);
    void parseNodeDump(QString replyData, int baseErrorCode);
    void parseListKeys(QString replyData, int baseErrorCode);
    void parseNetId(QString replyData, int baseErrorCode);
    void replyConnectError(int code);

private:
    friend struct QelNodeWeb3TestAccess;

    // Sends "?method=<method>" followed by "&name=value" for each pair, every value
    // percent-encoded.
    void sendMethod(const QString &method, const QList<QPair<QString, QString>> &params);
    // Handles one answer: `request` is the query that it answers, `body` its payload,
    // `error` and `errorText` the HTTP layer's outcome (0 on success).
    void responseProcessing(const QString &request, const QByteArray &body, int error, const QString &errorText);
    void responseParsing(const ReplyMethod &row, const QString &method, const QByteArray &body, int error);
    void processVersions(const QByteArray &body, int error);
    void callParser(quint16 id, const QString &replyData, int baseErrorCode);
    void saveErrorReply(const QString &replyData);
    // Reads one answer: the envelope check, then `read` on its "data" and the whole answer
    // object. True when both accept it. An answer whose status is "ok" but whose payload
    // `read` refuses is reported as base + 60000, so that a caller waiting for the result
    // always learns of the outcome.
    bool readAnswer(const QString &replyData, int baseErrorCode, const QString &replyName,
                    const std::function<bool(const QJsonValue &data, const QJsonObject &answer)> &read);
    // Reports an answer with status "ok" whose payload has not the shape of its method.
    void replyUnexpectedData(int baseErrorCode, const QString &replyName);

    QelNetworkAccessManager *m_manager;
    QString m_connectionId;
    QString m_networkName;
    QPointer<QelNetworkReply> m_currentReply;
    QString m_lastRequest;
    // The method of the answer being parsed.
    QString m_parsingMethod;
    // Set while an "Incorrect id" answer is reported that is to bring a new Connect.
    bool m_resendConnect = false;
    // "Incorrect id" answers that led to a new Connect since the last usable answer.
    int m_incorrectIdStreak = 0;
    bool m_parseFailed = false;
    Delays m_delays;
};

#endif // QELNODEWEB3_H
