/*
 * Client for the dashboard's local HTTP interface. Each request is a GET query of the form
 * "?method=Name&key=value", and every method except GetVersions and Connect sends the connection
 * id from the last Connect answer. Each answer comes back with its own request string, and its
 * method name routes it. GetVersions answers go to a version check. Other methods are looked up in
 * a static table that gives an id, an error text and a base error code, then passed to a parser.
 * The parser checks the envelope through parseJson, reads "data", and emits one result signal or
 * one sigError. Several members carry state between calls: m_connectionId is set by Connect and
 * cleared on "Incorrect id"; m_networkName is remembered for the fee lookup; and m_parsingMethod,
 * m_resendConnect, m_incorrectIdStreak and m_parseFailed link parseJson to replyError for the
 * current answer only.
 */
#include "qelnodeweb3.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "qel_common_internal.h"
#include "qeldatalocal.h"

namespace {
const char *const c_prefix = "--->Web3<---";
// The error string that, while m_resendConnect is set, makes replyError send a new Connect instead
// of emitting sigError.
const QString c_incorrectId = QStringLiteral("Incorrect id");
// File name for a failed order-list answer; saveErrorReply puts it in the logs folder.
const QString c_errorFileName = QStringLiteral("error_replyData.json");
// How many times in a row an "Incorrect id" answer may lead to a new Connect.
const int c_maxIncorrectIdResends = 3;
// The code under which a refusal of the dashboard is reported.
const int c_refusedCode = -668;

// Maps each dashboard method name to its id, whether a transport failure also emits
// nodeNotConnected, its error text, and a base error code that later steps add offsets to.
QHash<QString, QelNodeWeb3::ReplyMethod> buildMethodTable()
{
    struct Row {
        const char *name;
        QelNodeWeb3::ReplyMethodID id;
        bool connectFlag;
        const char *errorText;
    };
    // connectFlag is true only for Connect and GetNodeStatus, the two steps whose transport
    // failure means the node connection itself failed.
    static const Row rows[] = {
        {"Connect", QelNodeWeb3::Connect, true, "Wrong reply connect"},
        {"GetNodeStatus", QelNodeWeb3::GetNodeStatus, true, "Wrong reply status"},
        {"GetWallets", QelNodeWeb3::GetWallets, false, "Wrong reply when get wallets list"},
        {"GetNetworks", QelNodeWeb3::GetNetworks, false, "Wrong reply when get networks list"},
        {"GetDataWallet", QelNodeWeb3::GetDataWallet, false, "Wrong reply when get data wallets"},
        {"GetCertificates", QelNodeWeb3::GetCertificates, false, "Wrong reply when get certificates"},
        {"CreateCertificate", QelNodeWeb3::CreateCertificate, false, "Wrong reply when create certificates"},
        {"CondTxCreate", QelNodeWeb3::CondTxCreate, false, "Wrong reply when create transaction"},
        {"GetMempoolTxHash", QelNodeWeb3::GetMempoolTxHash, false, "Wrong reply when get mempool transaction hash"},
        {"GetLedgerTxHash", QelNodeWeb3::GetLedgerTxHash, false, "Wrong reply when get ledger transaction hash"},
        {"GetOrdersList", QelNodeWeb3::GetOrdersList, false, "Wrong reply when get orders list"},
        {"GetNodeIP", QelNodeWeb3::GetNodeIP, false, "Wrong reply when get node ip"},
        {"GetFee", QelNodeWeb3::GetFee, false, "Wrong reply when get fee"},
        {"NodeDump", QelNodeWeb3::NodeDump, false, "Wrong reply when get node dump"},
        {"GetListKeys", QelNodeWeb3::GetListKeys, false, "Wrong reply when get list of delegated keys"},
        {"GetNetId", QelNodeWeb3::GetNetId, false, "Wrong reply when get net id"},
    };
    QHash<QString, QelNodeWeb3::ReplyMethod> table;
    for (const Row &row : rows) {
        QelNodeWeb3::ReplyMethod method;
        method.id = row.id;
        method.connectFlag = row.connectFlag;
        method.errorText = QString::fromLatin1(row.errorText);
        // Offsets added later are the transport error code, 20000 for an empty body and 60000 for
        // data of an unexpected shape. For an id of 3 the base is 300000, so an empty body reports
        // 320000.
        method.baseErrorCode = int(row.id) * 100000;
        table.insert(QString::fromLatin1(row.name), method);
    }
    return table;
}

// Built once at static initialisation and never changed; GetVersions is absent and is handled
// before the table is consulted.
const QHash<QString, QelNodeWeb3::ReplyMethod> s_methodTable = buildMethodTable();

// The answer as text: UTF-8 up to a zero byte.
QString bodyText(const QByteArray &body)
{
    // Stops at the first zero byte, so a body "ab\0cd" reads as "ab"; a body without one is taken
    // whole.
    const int nul = body.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? body.left(nul) : body);
}

// Percent-encodes a parameter value so that '&', '=' or spaces in it cannot split the query; "my
// wallet" becomes "my%20wallet".
QString encoded(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Reader of the answers whose status alone is the result.
bool anyPayload(const QJsonValue &, const QJsonObject &) { return true; }
} // namespace

// Every request goes to this host on WEB3_PORT.
const QString QelNodeWeb3::WEB3_URL = QStringLiteral("localhost");

// The network manager is a child of this object, so it lives as long as the client does.
QelNodeWeb3::QelNodeWeb3(QObject *parent)
    : QObject(parent),
      m_manager(new QelNetworkAccessManager(this))
{
    // The payloads of these signals may also cross threads or be recorded by a spy.
    qRegisterMetaType<QList<QMap<QString, QString>>>("QList<QMap<QString,QString> >");
    qRegisterMetaType<QList<QString>>("QList<QString>");
}

QelNodeWeb3::~QelNodeWeb3() = default;

const QHash<QString, QelNodeWeb3::ReplyMethod> &QelNodeWeb3::methodTable() { return s_methodTable; }

// A name missing from the table gives a default ReplyMethod, which responseProcessing treats as
// unknown by its zero id.
QelNodeWeb3::ReplyMethod QelNodeWeb3::replyMethod(const QString &method) { return s_methodTable.value(method); }

// ------------------------------------------------------------------- requests

void QelNodeWeb3::sendRequest(QString request)
{
    // A fresh reply for each request; m_currentReply only tracks the newest one.
    auto *reply = new QelNetworkReply;
    m_currentReply = reply;
    // Each answer is handled with its own reply and its own request, so an overlapping
    // request can neither take its place nor be read as another method.
    const QPointer<QelNetworkReply> own(reply);
    // The reply is captured through a QPointer, so if it is gone by the time a signal is
    // delivered, nothing is processed.
    auto deliver = [this, own, request]() {
        if (own)
            responseProcessing(request, own->body(), own->errorCode(), own->errorString());
    };
    // Both a normal finish and an error lead to the same handling; responseProcessing sorts them
    // out by the error code.
    connect(reply, &QelNetworkReply::finished, this, deliver);
    connect(reply, &QelNetworkReply::sigError, this, deliver);
    // Marks this as the outstanding request; responseProcessing clears it only when the answer
    // belongs to this exact request.
    m_lastRequest = request;
    m_manager->requestHttp_GET(WEB3_URL, WEB3_PORT, request, QString(), *reply);
}

void QelNodeWeb3::sendMethod(const QString &method, const QList<QPair<QString, QString>> &params)
{
    // For example, method GetDataWallet with id "a1" and wallet "w 1" gives
    // "?method=GetDataWallet&id=a1&walletName=w%201".
    QString request = QStringLiteral("?method=") + method;
    for (const auto &param : params)
        request += QLatin1Char('&') + param.first + QLatin1Char('=') + encoded(param.second);
    sendRequest(request);
}

void QelNodeWeb3::nodeDetectRequest()
{
    qDebug().noquote() << c_prefix << "nodeDetectRequest";
    // A bare "?" only probes whether anything answers on the port.
    sendRequest(QStringLiteral("?"));
}

void QelNodeWeb3::nodeDetectedRequest()
{
    qDebug().noquote() << c_prefix << "nodeDetectedRequest";
    // Once detected, the node is confirmed by its versions; processVersions emits nodeDetected or
    // an error.
    nodeVersionsRequest();
}

void QelNodeWeb3::nodeVersionsRequest() { sendMethod(QStringLiteral("GetVersions"), {}); }

void QelNodeWeb3::nodeConnectionRequest()
{
    // While an id is held, no new Connect is sent and the cached id is emitted at once. parseJson
    // clears the id on "Incorrect id", so the next call really connects.
    if (!m_connectionId.isEmpty()) {
        emit connectionIdReceived(m_connectionId);
        return;
    }
    qDebug().noquote() << c_prefix << "?method=Connect";
    sendMethod(QStringLiteral("Connect"), {});
}

void QelNodeWeb3::nodeStatusRequest() { sendMethod(QStringLiteral("GetNodeStatus"), {{"id", m_connectionId}}); }

void QelNodeWeb3::walletsRequest() { sendMethod(QStringLiteral("GetWallets"), {{"id", m_connectionId}}); }

void QelNodeWeb3::networksRequest() { sendMethod(QStringLiteral("GetNetworks"), {{"id", m_connectionId}}); }

void QelNodeWeb3::walletDataRequest(QString walletName)
{
    sendMethod(QStringLiteral("GetDataWallet"), {{"id", m_connectionId}, {"walletName", walletName}});
}

void QelNodeWeb3::getCertificates()
{
    // Only public certificates are listed, matching the category CreateCertificate uses.
    sendMethod(QStringLiteral("GetCertificates"), {{"id", m_connectionId}, {"categoryCert", "public"}});
}

void QelNodeWeb3::createCertificate(QString certType, QString certName)
{
    sendMethod(QStringLiteral("CreateCertificate"),
               {{"id", m_connectionId}, {"certType", certType}, {"certName", certName}, {"categoryCert", "public"}});
}

void QelNodeWeb3::condTxCreateRequest(QString walletName, QString networkName, QString sertificateName,
                                      QString tokenName, QString value, QString unit, QString fee)
{
    // Remembered so a later GetFee answer is read for this network.
    m_networkName = networkName;
    sendMethod(QStringLiteral("CondTxCreate"), {{"id", m_connectionId},
                                                {"net", networkName},
                                                {"tokenName", tokenName},
                                                {"walletName", walletName},
                                                {"certName", sertificateName},
                                                {"value", value},
                                                {"unit", unit},
                                                {"fee", fee},
                                                {"srv_uid", "1"}});
}

void QelNodeWeb3::getMempoolTxHashRequest(QString transactionHash, QString networkName)
{
    sendMethod(QStringLiteral("GetMempoolTxHash"),
               {{"id", m_connectionId}, {"net", networkName}, {"hashTx", transactionHash}});
}

void QelNodeWeb3::getLedgerTxHashRequest(QString transactionHash, QString networkName)
{
    sendMethod(QStringLiteral("GetLedgerTxHash"),
               {{"id", m_connectionId}, {"hashTx", transactionHash}, {"net", networkName}});
}

void QelNodeWeb3::getOrdersListRequest(QString networkName, QString tokenName, QString minPrice, QString maxPrice,
                                       QString unit)
{
    m_networkName = networkName;
    // These three are always sent. The filters below are added only when non-empty, so an unset
    // filter is omitted rather than sent empty. With minPrice "" and maxPrice "5", only
    // price_max=5 follows.
    QList<QPair<QString, QString>> params{{"id", m_connectionId}, {"direction", "sell"}, {"srv_uid", "1"}};
    const QPair<QString, QString> optional[] = {{"net", networkName},
                                                {"tokenName", tokenName},
                                                {"price_min", minPrice},
                                                {"price_max", maxPrice},
                                                {"unit", unit}};
    for (const auto &param : optional)
        if (!param.second.isEmpty())
            params << param;
    sendMethod(QStringLiteral("GetOrdersList"), params);
}

void QelNodeWeb3::nodeDumpRequest(QString networkName)
{
    sendMethod(QStringLiteral("NodeDump"), {{"id", m_connectionId}, {"net", networkName}});
}

void QelNodeWeb3::getNodeIPRequest(QString networkName, QJsonArray orderList)
{
    QPair<QString, QString> orders;
    // Zero or one entry is sent as "addr", taking the first entry's string value, which is empty
    // when the list is empty or the entry is not a string. Two or more entries go as one compact
    // JSON array in "jsonArray".
    if (orderList.size() < 2)
        orders = {"addr", orderList.isEmpty() ? QString() : orderList.first().toString()};
    else
        orders = {"jsonArray", QString::fromUtf8(QJsonDocument(orderList).toJson(QJsonDocument::Compact))};
    sendMethod(QStringLiteral("GetNodeIP"), {{"id", m_connectionId}, {"net", networkName}, orders});
}

void QelNodeWeb3::getFeeRequest(QString networkName)
{
    // parseFee looks up the fee under this network.
    m_networkName = networkName;
    sendMethod(QStringLiteral("GetFee"), {{"id", m_connectionId}, {"net", networkName}});
}

void QelNodeWeb3::getNetIdRequest(QString networkName)
{
    sendMethod(QStringLiteral("GetNetId"), {{"id", m_connectionId}, {"net", networkName}});
}

void QelNodeWeb3::getListKeysRequest(QString networkName)
{
    sendMethod(QStringLiteral("GetListKeys"), {{"id", m_connectionId}, {"net", networkName}});
}

// ------------------------------------------------------------------- answers

void QelNodeWeb3::responseProcessing(const QString &request, const QByteArray &body, int error,
                                     const QString &errorText)
{
    // An answer to an older request leaves the marker of a newer one in place.
    if (m_lastRequest == request)
        m_lastRequest.clear();
    const QString method = extractMethod(request);
    qDebug().noquote() << c_prefix << "QelNodeWeb3::responseProcessing" << request;
    if (error != 0)
        qDebug().noquote() << c_prefix << "error" << error << errorText;

    // Only a Connect refusal under this code is handled here. After the pause,
    // nodeConnectionRequest sends Connect again, or emits the cached id if one was set meanwhile.
    if (method == QLatin1String("Connect") && error == c_refusedCode) {
        qDebug().noquote() << c_prefix << "responseProcessing - Dashboard refused authorization";
        emit sigError(c_refusedCode, QStringLiteral("Dashboard refused authorization"));
        // Asked again only after a pause, never in a tight loop.
        QTimer::singleShot(m_delays.refusedConnectResendMs, this, &QelNodeWeb3::nodeConnectionRequest);
        return;
    }
    if (method == QLatin1String("GetVersions")) {
        // GetVersions is not in the method table, so it is handled before the lookup.
        processVersions(body, error);
        return;
    }
    const ReplyMethod row = replyMethod(method);
    // Unknown methods are only logged: no signal goes out, so a flow waiting on them gets no
    // answer.
    if (row.id == 0) {
        qDebug().noquote() << c_prefix << "QelNodeWeb3::responseProcessing :: Unknown method:" << method;
        return;
    }
    qDebug().noquote() << c_prefix << "QelNodeWeb3::responseProcessing :: Method ID:" << row.id;
    responseParsing(row, method, body, error);
}

void QelNodeWeb3::processVersions(const QByteArray &body, int error)
{
    // Any transport failure means no dashboard answers here: refused, closed or silent.
    if (error != 0) {
        qDebug().noquote() << c_prefix << "QelNodeWeb3::responseProcessing - nodeNotDetected";
        emit nodeNotDetected();
        return;
    }
    QelDataLocal *store = QelDataLocal::instance();
    // The versions reported by the dashboard are checked against the minimum dashboard and node
    // versions kept in the local store.
    const QelWeb3Versions versions = qelWeb3CheckVersions(body, store->minDashboardVersion(), store->minNodeVersion());
    // These two codes are reported before the versions are logged; any other non-zero code is
    // logged first and then reported below.
    if (versions.errorCode == 230 || versions.errorCode == 231) {
        emit sigError(versions.errorCode, versions.message);
        return;
    }
    qDebug().noquote() << c_prefix << "vantris-dashboard version: " + versions.dashboard;
    qDebug().noquote() << c_prefix << "vantris-node version: " + versions.node;
    // Only a zero code counts as detection; any other code goes out as sigError and nodeDetected
    // is not emitted.
    if (versions.errorCode == 0) {
        qDebug().noquote() << c_prefix << "Node detected. No updates required.";
        emit nodeDetected();
        return;
    }
    emit sigError(versions.errorCode, versions.message);
}

void QelNodeWeb3::responseParsing(const ReplyMethod &row, const QString &method, const QByteArray &body, int error)
{
    // On a transport failure the code is the base plus the transport code, so base 300000 with
    // error 5 gives 300005. Connect and GetNodeStatus also emit nodeNotConnected before the error.
    if (error != 0) {
        if (row.connectFlag)
            replyConnectError(error);
        replyError(row.baseErrorCode + error, row.errorText, row.errorText);
        return;
    }
    if (body.isEmpty()) {
        // An empty body without a transport error is reported as base plus 20000.
        replyError(row.baseErrorCode + 20000, row.errorText, row.errorText);
        return;
    }
    // Parsers run synchronously, so parseJson can read this to know it is handling the answer to
    // Connect; clearing it afterwards keeps it from leaking into later answers.
    m_parsingMethod = method;
    callParser(row.id, bodyText(body), row.baseErrorCode);
    m_parsingMethod.clear();
}

void QelNodeWeb3::callParser(quint16 id, const QString &replyData, int baseErrorCode)
{
    using Parser = void (QelNodeWeb3::*)(QString, int);
    // Each table id has a parser here; an id without one would be dropped silently.
    static const QHash<quint16, Parser> parsers = {
        {Connect, &QelNodeWeb3::parseReplyConnect},
        {GetNodeStatus, &QelNodeWeb3::parseReplyStatus},
        {GetWallets, &QelNodeWeb3::parseReplyWallets},
        {GetNetworks, &QelNodeWeb3::parseReplyNetworks},
        {GetDataWallet, &QelNodeWeb3::parseDataWallet},
        {GetCertificates, &QelNodeWeb3::parseCertificates},
        {CreateCertificate, &QelNodeWeb3::parseCreateCertificate},
        {CondTxCreate, &QelNodeWeb3::parseCondTxCreateReply},
        {GetMempoolTxHash, &QelNodeWeb3::parseMempoolReply},
        {GetLedgerTxHash, &QelNodeWeb3::parseLedgerReply},
        {GetOrdersList, &QelNodeWeb3::parseOrderList},
        {GetNodeIP, &QelNodeWeb3::parseNodeIp},
        {GetFee, &QelNodeWeb3::parseFee},
        {NodeDump, &QelNodeWeb3::parseNodeDump},
        {GetListKeys, &QelNodeWeb3::parseListKeys},
        {GetNetId, &QelNodeWeb3::parseNetId},
    };
    const Parser parser = parsers.value(id, nullptr);
    if (parser)
        (this->*parser)(replyData, baseErrorCode);
}

void QelNodeWeb3::replyError(int errorCode, QString errorString, QString errorGuiMessage)
{
    {
        QDebug line = qDebug().noquote();
        line << c_prefix << "Reply error" << errorCode;
        // The screen message is logged only when it differs from the detailed text.
        if (errorGuiMessage != errorString)
            line << errorGuiMessage;
        line << errorString;
    }
    // m_resendConnect is set only by parseJson around this call, so the resend happens only for an
    // "Incorrect id" envelope it allowed; a new Connect then replaces the error signal.
    if (errorString == c_incorrectId && m_resendConnect) {
        nodeConnectionRequest();
        return;
    }
    emit sigError(errorCode, errorGuiMessage);
}

void QelNodeWeb3::replyConnectError(int code)
{
    // Only signals the lost connection; the caller still reports the error through replyError.
    qDebug().noquote() << c_prefix << "replyConnectError" << code;
    emit nodeNotConnected();
}

void QelNodeWeb3::parseJson(QString replyData, int baseErrorCode, QString a_replyName, QJsonDocument *a_destDoc)
{
    // Reset first, so readAnswer sees only the outcome of this answer.
    m_parseFailed = false;
    const QelWeb3Envelope envelope = qelWeb3CheckEnvelope(replyData, baseErrorCode, a_replyName);
    // The document is handed out even when the envelope is rejected.
    if (a_destDoc)
        *a_destDoc = envelope.doc;
    const bool connectAnswer = m_parsingMethod == QLatin1String("Connect");
    if (envelope.result == QelWeb3Envelope::Ok) {
        qDebug().noquote() << c_prefix << "status ok";
        // An answer to Connect does not reset the streak, so it counts rejections of fresh ids in
        // a row. Only a successful answer to another method ends it.
        if (!connectAnswer)
            m_incorrectIdStreak = 0;
        return;
    }
    // "Incorrect id" leads to a new Connect, but neither as the answer to Connect itself
    // nor once a fresh id was refused several times in a row: asking again would only
    // bring the same answer, without end. Those are reported like any other failure.
    m_resendConnect = false;
    if (envelope.incorrectId) {
        // Clearing the id makes the next nodeConnectionRequest send a real Connect instead of
        // reusing the rejected id.
        m_connectionId.clear();
        // With a limit of 3, a streak of 0, 1 and 2 each allows a resend and rises by one. At 3
        // the resend is refused, the streak drops to 0, and the error goes out as sigError.
        m_resendConnect = !connectAnswer && m_incorrectIdStreak < c_maxIncorrectIdResends;
        m_incorrectIdStreak = m_resendConnect ? m_incorrectIdStreak + 1 : 0;
        if (m_resendConnect)
            emit sigIncorrectId();
    }
    replyError(envelope.errorCode, envelope.errorString, envelope.errorGuiMessage);
    // Reset right after, so the permission covers only this one replyError call.
    m_resendConnect = false;
    m_parseFailed = true;
}

void QelNodeWeb3::parseReplyStatus(QString replyData, int)
{
    // When the status text is not ok, nothing is emitted at all, neither statusOk nor an error.
    if (qelWeb3StatusIsOk(replyData)) {
        qDebug().noquote() << c_prefix << "nodeStatusOk";
        emit statusOk();
    }
}

// Envelope failures are already reported by parseJson. Only a reader that returns false leads to a
// second report, the unexpected-data error at base plus 60000.
bool QelNodeWeb3::readAnswer(const QString &replyData, int baseErrorCode, const QString &replyName,
                             const std::function<bool(const QJsonValue &data, const QJsonObject &answer)> &read)
{
    QJsonDocument doc;
    parseJson(replyData, baseErrorCode, replyName, &doc);
    if (m_parseFailed)
        return false;
    const QJsonObject answer = doc.object();
    if (read(answer.value(QStringLiteral("data")), answer))
        return true;
    replyUnexpectedData(baseErrorCode, replyName);
    return false;
}

void QelNodeWeb3::replyUnexpectedData(int baseErrorCode, const QString &replyName)
{
    // Code base plus 60000, with a fixed screen message and a detailed text naming the reply.
    replyError(baseErrorCode + 60000, QStringLiteral("Request \"%1\" data has an unexpected shape").arg(replyName),
               QStringLiteral("Unexpected WEB3 response data"));
}

void QelNodeWeb3::parseReplyConnect(QString replyData, int baseErrorCode)
{
    QString id;
    if (!readAnswer(replyData, baseErrorCode, QStringLiteral("parseReplyConnect"),
                    [&](const QJsonValue &data, const QJsonObject &) {
                        return qelWeb3ObjectString(data, QStringLiteral("id"), id);
                    }))
        return;
    // Stored before the signal, so requests sent from its handlers already carry the new id.
    m_connectionId = id;
    emit connectionIdReceived(id);
}

void QelNodeWeb3::parseReplyWallets(QString replyData, int baseErrorCode)
{
    QStringList names;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseReplyWallets"),
                   [&](const QJsonValue &data, const QJsonObject &) { return qelWeb3WalletNames(data, names); }))
        emit sigReceivedWalletsList(names);
}

void QelNodeWeb3::parseReplyNetworks(QString replyData, int baseErrorCode)
{
    QStringList networks;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseReplyNetworks"),
                   [&](const QJsonValue &data, const QJsonObject &) { return qelWeb3Strings(data, networks); }))
        emit sigReceivedNetworksList(networks);
}

void QelNodeWeb3::parseDataWallet(QString replyData, int baseErrorCode)
{
    QJsonArray walletData;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseDataWallet"),
                   [&](const QJsonValue &data, const QJsonObject &) {
                       // Any array is accepted as it stands; a payload that is not an array fails
                       // the reader.
                       walletData = data.toArray();
                       return data.isArray();
                   }))
        emit sigWalletDataReady(walletData);
}

void QelNodeWeb3::parseCertificates(QString replyData, int baseErrorCode)
{
    QStringList certificates;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseCertificates"),
                   [&](const QJsonValue &data, const QJsonObject &) { return qelWeb3Strings(data, certificates); }))
        emit sigReceivedCertificatestList(certificates);
}

void QelNodeWeb3::parseCreateCertificate(QString replyData, int baseErrorCode)
{
    QString name;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseCreateCertificate"),
                   [&](const QJsonValue &data, const QJsonObject &) {
                       return qelWeb3ObjectString(data, QStringLiteral("name"), name);
                   }))
        emit sigCreatedCertificate(name);
}

void QelNodeWeb3::parseCondTxCreateReply(QString replyData, int baseErrorCode)
{
    QString hash;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseCondTxCreateReply"),
                   [&](const QJsonValue &data, const QJsonObject &) {
                       return qelWeb3ObjectString(data, QStringLiteral("hash"), hash);
                   }))
        emit sigCondTxCreateSuccess(hash);
}

void QelNodeWeb3::parseMempoolReply(QString replyData, int baseErrorCode)
{
    // A good status is the whole answer; the payload is ignored.
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseMempoolReply"), anyPayload))
        emit sigMempoolContainHash();
}

void QelNodeWeb3::parseLedgerReply(QString replyData, int baseErrorCode)
{
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseLedgerReply"), anyPayload))
        emit sigLedgerContainHash();
}

void QelNodeWeb3::parseOrderList(QString replyData, int baseErrorCode)
{
    qDebug().noquote() << c_prefix << "parseOrderList"
                       << ": replyData = " + replyData;
    // Any payload will do: one that is not an array is an empty list.
    QJsonArray orders;
    // The reader always succeeds, so failure here means the envelope was rejected; the raw answer
    // is then saved.
    if (!readAnswer(replyData, baseErrorCode, QStringLiteral("parseOrderList"),
                    [&](const QJsonValue &data, const QJsonObject &) {
                        orders = data.toArray();
                        return true;
                    })) {
        saveErrorReply(replyData);
        return;
    }
    emit sigOrderList(orders);
}

// The log folder is shared with other users: the file is written only through the log
// code's guarded open (no link followed, our own regular file, created 0600), and not at
// all while no folder is known, which would put it in the working directory or in "/".
void QelNodeWeb3::saveErrorReply(const QString &replyData)
{
    const QString folder = QelDataLocal::instance()->logsDir();
    // With no logs folder known, the path stays empty and nothing is opened.
    const QString path = folder.isEmpty() ? QString() : QDir(folder).filePath(c_errorFileName);
    FILE *file = path.isEmpty() ? nullptr : qel_common__log_open(QFile::encodeName(path).constData(), 'w');
    if (!file) {
        qDebug().noquote() << c_prefix << "parseOrderList"
                           << ": Failed to save replyData to file.";
        return;
    }
    const QByteArray bytes = replyData.toUtf8();
    // A short write counts as failure, and fclose is checked as well, because buffered bytes are
    // only written out there.
    const bool written = fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    if (fclose(file) != 0 || !written) {
        qDebug().noquote() << c_prefix << "parseOrderList"
                           << ": Failed to save replyData to file.";
        return;
    }
    qDebug().noquote() << c_prefix << "parseOrderList"
                       << ": JSON error occurred, replyData saved to " + path;
}


void QelNodeWeb3::parseNodeIp(QString replyData, int baseErrorCode)
{
    QJsonObject addresses;
    // The reader gets the whole answer object, not only its "data".
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseNodeIp"),
                   [&](const QJsonValue &, const QJsonObject &answer) { return qelWeb3NodeIp(answer, addresses); }))
        emit sigNodeIp(addresses);
}

// The fee data goes out whatever it holds; a fee missing for the remembered network then
// takes the place of sigFee.
void QelNodeWeb3::parseFee(QString replyData, int baseErrorCode)
{
    const QString name = QStringLiteral("parseFee");
    QJsonObject feeData;
    if (!readAnswer(replyData, baseErrorCode, name, [&](const QJsonValue &data, const QJsonObject &) {
            feeData = data.toObject();
            return true;
        }))
        return;
    // Listeners get the fee data even when it holds no usable fee for the remembered network.
    emit sigFeeData(feeData);
    QString fee;
    // The network is the one set by the last CondTxCreate, GetOrdersList or GetFee request.
    if (!qelWeb3FeeCoins(feeData, m_networkName, fee)) {
        qDebug().noquote() << c_prefix << "parseFee : Error. Unable to get proper fee data";
        replyUnexpectedData(baseErrorCode, name);
        return;
    }
    emit sigFee(fee);
}

void QelNodeWeb3::parseNodeDump(QString replyData, int baseErrorCode)
{
    QList<QMap<QString, QString>> dump;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseNodeDump"),
                   [&](const QJsonValue &data, const QJsonObject &) { return qelWeb3NodeDump(data, dump); }))
        emit sigNodeDump(dump);
}

void QelNodeWeb3::parseListKeys(QString replyData, int baseErrorCode)
{
    QList<QString> keys;
    if (!readAnswer(replyData, baseErrorCode, QStringLiteral("parseListKeys"),
                    [&](const QJsonValue &data, const QJsonObject &) { return qelWeb3ListKeys(data, keys); }))
        return;
    // The keys are logged joined by spaces before being emitted.
    qDebug().noquote() << c_prefix << "sigListKeys" << keys.join(QLatin1Char(' '));
    emit sigListKeys(keys);
}

void QelNodeWeb3::parseNetId(QString replyData, int baseErrorCode)
{
    // "data" that is not an object reads as an empty one; an "id" that is not a string as "".
    QString netId;
    if (readAnswer(replyData, baseErrorCode, QStringLiteral("parseNetId"),
                   [&](const QJsonValue &data, const QJsonObject &) {
                       const QJsonObject object = data.toObject();
                       // A missing "id" fails the reader and is reported at base plus 60000.
                       if (!object.contains(QStringLiteral("id"))) {
                           qDebug().noquote() << c_prefix << "Bad data";
                           return false;
                       }
                       netId = object.value(QStringLiteral("id")).toString();
                       return true;
                   }))
        emit sigNetId(netId);
}
