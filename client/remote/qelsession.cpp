/*
 * Runs the encrypted HTTP exchange with the VPN servers. requestServerPublicKey sends a
 * key-exchange message, and onEnc derives the session key and key id from the answer. Only after
 * that can encRequest, encRequestRaw and streamOpenRequest encrypt path, query and body and pass
 * them to _buildNetworkReplyReq, which sends them with a KeyID header. Two key sets are kept:
 * m_crypt for the current server and m_cdbCrypt for the CDB server, which is either copied from
 * the main set or filled by a pending CdbExchange. Each awaited reply is held in a QPointer, and
 * its slot claims it through takeReply, so stale replies are dropped.
 */
#include "qelsession.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaObject>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "qeldatalocal.h"
#include "qelsessionparse.h"

// Path segments of the server API: requests under URL_DB, URL_TX and URL_BUG_REPORT go out
// encrypted, while URL_NEWS is fetched in the clear.
const QString QelSession::URL_ENCRYPT = "enc_init";
const QString QelSession::URL_STREAM = "stream";
const QString QelSession::URL_DB_LEGACY = "db";
const QString QelSession::URL_DB = "cdb";
const QString QelSession::URL_CTL = "stream_ctl";
const QString QelSession::URL_DB_FILE = "db_file";
const QString QelSession::URL_SERVER_LIST = "nodelist";
const QString QelSession::URL_TX = "tx";
const QString QelSession::URL_BUG_REPORT = "bugreport";
const QString QelSession::URL_NEWS = "news";

namespace {
const char *const c_encPath =
    "%1/k3mzq8rv2tpw6nbxe?enc_type=%2,pkey_exchange_type=%3,pkey_exchange_size=%4,block_key_size=%5";
const int c_timeoutCode = 110;

// URL-safe Base64 uses '-' and '_' instead of '+' and '/', so encrypted path segments and queries
// can sit in a URL.
QByteArray b64u(const QByteArray &bytes) { return bytes.toBase64(QByteArray::Base64UrlEncoding); }

// Decoded text may carry a NUL and bytes after it; only the part before the first NUL is read,
// e.g. "ok\0xx" gives "ok".
QString cutAtNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? bytes.left(nul) : bytes);
}

// "news.json" sits in a folder that every user may write to: it is read only when it is a
// regular file of this user or of root, and a link is never followed.
bool readOverrideFile(const QString &path, QString &text)
{
    // O_NOFOLLOW makes the open fail when the last path step is a symbolic link, and O_NONBLOCK
    // keeps a FIFO placed there from blocking. Every later check uses the descriptor rather than
    // the path, so the check and the read concern the same file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qWarning() << "Ignoring 'news.json': can't open it as a file (links are not followed):" << path;
        return false;
    }
    struct stat st;
    // Owner must be the real user id or root (uid 0); directories, devices and FIFOs are rejected
    // here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0)) {
        qWarning() << "Ignoring 'news.json': not a regular file of this user or root:" << path;
        ::close(fd);
        return false;
    }
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor once it has taken it; if opening fails,
    // the descriptor is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qWarning() << "Failed to open file:" << path;
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}
} // namespace

QString readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Failed to open file:" << path;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The main key set exists from construction on and is only ever swapped for another object, so
// m_crypt is not null; the CDB set stays null until a CDB session is preserved or completed.
QelSession::QelSession(QObject *parent, int value)
    : QObject(parent),
      m_value(value),
      m_crypt(new QelCrypt)
{
}

QelSession::~QelSession()
{
    delete m_crypt;
    delete m_cdbCrypt;
}

void QelSession::setQelUri(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    qDebug().noquote() << QString("Set upstream: %1:%2").arg(host).arg(port);
}

// A reply that was sent before a newer request of the same kind replaced the kept pointer no
// longer matches, and is dropped.
QelNetworkReply *QelSession::takeReply(QPointer<QelNetworkReply> &kept)
{
    auto *reply = qobject_cast<QelNetworkReply *>(sender());
    if (!reply || reply != kept) {
        qWarning() << "Ignoring a reply that is no longer awaited";
        return nullptr;
    }
    kept = nullptr;
    return reply;
}

// A null field means the reply did not carry it, so the earlier value stays; an empty but non-null
// field still overwrites.
void QelSession::applyTemplate(const QelLoginReply &parsed)
{
    if (!parsed.net.isNull())
        m_net = parsed.net;
    if (!parsed.token.isNull())
        m_token = parsed.token;
    if (!parsed.txCond.isNull())
        m_txCond = parsed.txCond;
    if (!parsed.maxPrice.isNull())
        m_maxPrice = parsed.maxPrice;
}

// Every request leaves through here. The finished slot is connected by its SIGNAL/SLOT string, and
// on error the handler emits errorNetwork and then calls slot_err by name on obj with the error
// text.
QelNetworkReply *QelSession::_buildNetworkReplyReq(const QString &url, QObject *obj, const char *slot,
                                                   const char *slot_err, const QByteArray *data, bool isCDB)
{
    auto *reply = new QelNetworkReply;
    if (slot && obj)
        connect(reply, SIGNAL(finished()), obj, slot);
    // obj may be destroyed before the reply fails; the QPointer then reads null and the call by
    // name is skipped.
    QPointer<QObject> target(obj);
    const QByteArray errorMethod(slot_err ? slot_err : "");
    connect(reply, &QelNetworkReply::sigError, this, [this, reply, target, errorMethod]() {
        // A time-out is swallowed here: neither errorNetwork nor slot_err is raised for it.
        if (reply->errorCode() == c_timeoutCode) {
            qInfo() << "Timeout its not a reason for the network error sate, right?";
            return;
        }
        qInfo() << "errorNetwork";
        emit errorNetwork(reply->errorCode(), reply->errorString());
        if (!errorMethod.isEmpty() && target)
            QMetaObject::invokeMethod(target, errorMethod.constData(), Q_ARG(QString, reply->errorString()));
    });
    // With isCDB, the host, port and key id stored by preserveCDBSession or finishDetachedExchange
    // are used; otherwise the current server's. The key id goes out as a header line ending in
    // CRLF.
    const QString host = isCDB ? m_cdbHost : m_host;
    const quint16 port = isCDB ? m_cdbPort : m_port;
    const QString header = QString("KeyID: %1\r\n").arg(isCDB ? m_cdbKeyId : m_keyId);
    // A body makes the request a POST; without one it is a GET.
    if (data)
        QelConnectClient::instance()->request_POST(host, port, url, *data, *reply, header);
    else
        QelConnectClient::instance()->request_GET(host, port, url, *reply, header);
    return reply;
}

QelNetworkReply *QelSession::requestServerPublicKey()
{
    // Must run before m_crypt starts a new exchange; otherwise a CDB exchange still waiting on
    // m_encReply would complete with keys that this new message replaces.
    detachCdbExchange();
    const QByteArray alice = m_crypt->generateAliceMessage();
    // A message of the wrong size counts as a failed key generation: nothing is sent and null is
    // returned, which withCdbExchange reports as a failure.
    if (alice.size() != QelKeyMsrln::c_aliceSize) {
        qCritical() << "Can't generate the key exchange message";
        return nullptr;
    }
    m_encType = 6;
    m_blockKeySize = 32;
    m_kexType = 11;
    // The query carries the encryption type 6, key exchange type 11, the Alice message size and
    // the block key size 32, after the URL_ENCRYPT segment.
    const QString path = QString(c_encPath)
                             .arg(URL_ENCRYPT)
                             .arg(m_encType)
                             .arg(m_kexType)
                             .arg(QelKeyMsrln::c_aliceSize)
                             .arg(m_blockKeySize);
    const QByteArray body = alice.toBase64();
    // No error slot is given, so a failure shows only as errorNetwork or through the CdbExchange's
    // own sigError handler.
    m_encReply = _buildNetworkReplyReq(path, this, SLOT(onEnc()), nullptr, &body, false);
    qDebug() << "Public key requested";
    return m_encReply;
}

QString QelSession::completeExchange(QelCrypt &crypt, const QByteArray &body, QString &keyId)
{
    qDebug() << "Enc reply";
    const QelEncReply parsed = qelParseEncReply(body);
    if (!parsed.error.isEmpty())
        return tr(parsed.error.toUtf8().constData());
    // keyId is written before the key is derived, but callers store it only when the returned
    // error is empty.
    keyId = QString::fromUtf8(parsed.keyId);
    if (!crypt.generateSharedSessionKey(parsed.bobMessage, keyId.toLatin1())) {
        qCritical() << "Failed generate session key";
        return tr("Failed generate session key");
    }
    return QString();
}

void QelSession::onEnc()
{
    // A reply other than m_encReply may still belong to a detached CDB exchange, which completes
    // with its own key set and leaves m_crypt alone; any other reply is dropped by takeReply.
    auto *sent = qobject_cast<QelNetworkReply *>(sender());
    if (sent && sent != m_encReply && finishDetachedExchange(sent))
        return;
    QelNetworkReply *reply = takeReply(m_encReply);
    if (!reply)
        return;
    // When a CDB exchange still shares the main keys with this reply, it finishes together with
    // the main exchange.
    const std::unique_ptr<CdbExchange> cdb = takeCdbExchange(reply);
    QString keyId;
    const QString error = completeExchange(*m_crypt, reply->body(), keyId);
    if (!error.isEmpty()) {
        emit errorEncryptInitialization(error);
        // The waiting CDB exchange receives the same error text, after the signal.
        if (cdb)
            cdb->failed(error);
        return;
    }
    // The id is taken together with the key it names, never alone.
    m_keyId = keyId;
    qDebug() << "Encryption initialized";
    // Kept before the signal: its receivers may point the session at another server.
    if (cdb)
        preserveCDBSession();
    emit encryptInitialized();
    if (cdb)
        cdb->ready();
}

// Removes the exchange tied to this reply, so each exchange runs ready or failed at most once;
// returns null when there is none.
std::unique_ptr<QelSession::CdbExchange> QelSession::takeCdbExchange(const QelNetworkReply *reply)
{
    for (auto it = m_cdbExchanges.begin(); it != m_cdbExchanges.end(); ++it) {
        if ((*it)->reply == reply) {
            std::unique_ptr<CdbExchange> cdb = std::move(*it);
            m_cdbExchanges.erase(it);
            return cdb;
        }
    }
    return nullptr;
}

void QelSession::detachCdbExchange()
{
    // When no exchange is in flight on the main key set, there is nothing to detach.
    if (!m_encReply)
        return;
    for (const std::unique_ptr<CdbExchange> &cdb : m_cdbExchanges) {
        if (cdb->reply != m_encReply || cdb->crypt)
            continue;
        // The pending exchange stays with the keys that started it; the main key set goes
        // on from a copy (the previous session key, no exchange pending).
        QelCrypt *awaiting = m_crypt;
        m_crypt = new QelCrypt(*awaiting);
        cdb->crypt.reset(awaiting);
        qInfo() << "Another key exchange starts; the CDB exchange goes on with its own keys";
    }
}

bool QelSession::finishDetachedExchange(QelNetworkReply *reply)
{
    std::unique_ptr<CdbExchange> cdb = takeCdbExchange(reply);
    if (!cdb)
        return false;
    QString keyId;
    // An exchange with no keys of its own cannot be completed here, and fails with the generic
    // text.
    const QString error = cdb->crypt ? completeExchange(*cdb->crypt, reply->body(), keyId)
                                     : tr("Failed generate session key");
    if (!error.isEmpty()) {
        qCritical() << "CDB key exchange failed:" << error;
        cdb->failed(error);
        return true;
    }
    qInfo() << "Saving CDB session data";
    // The newly derived key set replaces any earlier CDB keys, together with the host and port it
    // was made for.
    delete m_cdbCrypt;
    m_cdbCrypt = cdb->crypt.release();
    m_cdbKeyId = keyId;
    m_cdbHost = cdb->host;
    m_cdbPort = cdb->port;
    cdb->ready();
    return true;
}

// Only non-empty parts are encrypted: the body with the chosen key set, subUrl as a path segment
// and query after '?', both in URL-safe Base64. For example, url "cdb", subUrl "auth" and query
// "login" give "cdb/<enc auth>?<enc login>". Text is taken as Latin-1 bytes.
QelNetworkReply *QelSession::encRequest(const QString &reqData, const QString &url, const QString &subUrl,
                                        const QString &query, QObject *obj, const char *slot, const char *slot_err,
                                        bool isCDB)
{
    qInfo().noquote() << QString("encRequest %1 mode").arg(isCDB ? "CDB" : "noCDB");
    QelCrypt *crypt = isCDB ? m_cdbCrypt : m_crypt;
    // Returns null when the chosen key set has no session key yet; callers treat a null reply as a
    // request that was not sent.
    if (!crypt || !crypt->hasSessionKey()) {
        qCritical() << "Invalid key!";
        return nullptr;
    }
    auto encrypt = [crypt](const QString &text, QByteArray &out) {
        QByteArray in = text.toLatin1();
        crypt->encode(in, out, KeyRoleSession);
        return !out.isEmpty();
    };
    QByteArray body;
    // An empty encode result counts as failure; an empty reqData sends no body, so the request
    // becomes a GET.
    if (!reqData.isEmpty() && !encrypt(reqData, body)) {
        qCritical() << "Can't encrypt the request";
        return nullptr;
    }
    QString path = url;
    QByteArray part;
    if (!subUrl.isEmpty()) {
        if (!encrypt(subUrl, part))
            return nullptr;
        path += "/" + QString::fromLatin1(b64u(part));
    }
    if (!query.isEmpty()) {
        if (!encrypt(query, part))
            return nullptr;
        path += "?" + QString::fromLatin1(b64u(part));
    }
    return _buildNetworkReplyReq(path, obj, slot, slot_err, body.isEmpty() ? nullptr : &body, isCDB);
}

// Always uses the CDB key set and always POSTs, even with an empty body.
QelNetworkReply *QelSession::encRequestRaw(const QByteArray &data, const QString &url, const QString &subUrl,
                                           const QString &query, QObject *obj, const char *slot, const char *slot_err)
{
    if (!m_cdbCrypt || !m_cdbCrypt->hasSessionKey()) {
        qCritical() << "Invalid key!";
        return nullptr;
    }
    auto encrypt = [this](QByteArray in) {
        QByteArray out;
        m_cdbCrypt->encode(in, out, KeyRoleSession);
        return out;
    };
    const QByteArray body = encrypt(data);
    // An empty input may encode to an empty body; only a non-empty input with empty output counts
    // as failure.
    if (body.isEmpty() && !data.isEmpty()) {
        qCritical() << "Can't encrypt the request";
        return nullptr;
    }
    QString path = url;
    if (!subUrl.isEmpty())
        path += "/" + QString::fromLatin1(b64u(encrypt(subUrl.toLatin1())));
    if (!query.isEmpty())
        path += "?" + QString::fromLatin1(b64u(encrypt(query.toLatin1())));
    return _buildNetworkReplyReq(path, obj, slot, slot_err, &body, true);
}

QelNetworkReply *QelSession::streamOpenRequest(QString subUrl, QString query, QObject *obj, const char *slot,
                                               const char *slot_err)
{
    // Needs both a key id and a session key from a completed exchange on the main set. The request
    // goes to the main server as a GET under URL_CTL.
    if (m_keyId.isEmpty() || !m_crypt->hasSessionKey()) {
        qCritical() << "Can't send request to server. Session was not initialized";
        return nullptr;
    }
    QByteArray sub = subUrl.toLatin1(), q = query.toLatin1(), encSub, encQuery;
    m_crypt->encode(sub, encSub, KeyRoleSession);
    m_crypt->encode(q, encQuery, KeyRoleSession);
    const QString path = URL_CTL + "/" + QString::fromLatin1(b64u(encSub)) + "?" + QString::fromLatin1(b64u(encQuery));
    return _buildNetworkReplyReq(path, obj, slot, slot_err, nullptr, false);
}

// Fields are joined by single spaces: user, password, domain, the pkey when not null, then the
// order hash; ("u","p","d",null,"h") gives "u p d h". An empty but non-null pkey still adds a
// field.
QelNetworkReply *QelSession::authorizeRequest(QString a_user, QString a_password, QString a_domain, QString a_pkey,
                                              QString a_order_hash)
{
    m_user = a_user;
    // Cleared before the new login so that the reply's entries do not merge with a previous
    // user's.
    m_userInfo.clear();
    QStringList fields{a_user, a_password, a_domain};
    if (!a_pkey.isNull())
        fields << a_pkey;
    fields << a_order_hash;
    m_authReply = encRequest(fields.join(' '), URL_DB, "auth", "login", this, SLOT(onAuthorize()), nullptr, false);
    return m_authReply;
}

void QelSession::onAuthorize()
{
    QelNetworkReply *reply = takeReply(m_authReply);
    if (!reply)
        return;
    qDebug() << "Auth reply";
    // An empty body is reported as an authorization error, not a network error.
    if (reply->body().isEmpty()) {
        qDebug() << "[onAuthorize] Wrong answer from server";
        emit errorAuthorization(tr("Wrong answer from server"));
        return;
    }
    QByteArray in = reply->body(), plain;
    // Decrypted with the main key set, the same one the request was encrypted with.
    m_crypt->decode(in, plain, KeyRoleSession);
    const QelLoginReply parsed = qelParseLoginReply(cutAtNul(plain), !m_user.isEmpty());
    if (parsed.hasCookie)
        m_cookie = parsed.cookie;
    for (auto it = parsed.userInfo.cbegin(); it != parsed.userInfo.cend(); ++it)
        m_userInfo.insert(it.key(), it.value());
    applyTemplate(parsed);
    // Each parsed event is emitted in order: Authorized ones as authorized, the rest as translated
    // errorAuthorization.
    for (const QelLoginReply::Event &event : parsed.events) {
        if (event.kind == QelLoginReply::Authorized)
            emit authorized(event.text);
        else
            emit errorAuthorization(tr(event.text.toUtf8().constData()));
    }
}

// Nothing is sent. logouted is emitted first, then the cookie, key id and main server are cleared,
// so receivers still see the old host during the signal. m_crypt keeps its key, but
// streamOpenRequest refuses to run once m_keyId is empty.
QelNetworkReply *QelSession::logoutRequest()
{
    qInfo() << "Logout on CDB...";
    emit logouted();
    clearCredentials();
    m_host.clear();
    m_port = 0;
    return nullptr;
}

void QelSession::onLogout() { qDebug() << "~ Logouted"; }

void QelSession::clearCredentials()
{
    qDebug() << "clearCredentials()";
    m_cookie.clear();
    m_keyId.clear();
}

// The CDB set becomes a separate QelCrypt copied from the main one, together with the key id, host
// and port current at this moment.
void QelSession::preserveCDBSession()
{
    qInfo() << "Saving CDB session data";
    delete m_cdbCrypt;
    m_cdbCrypt = new QelCrypt(*m_crypt);
    m_cdbKeyId = m_keyId;
    m_cdbHost = m_host;
    m_cdbPort = m_port;
}

// The main session is pointed at host first, because requestServerPublicKey sends to m_host; the
// exchange is registered only once the request exists.
void QelSession::withCdbExchange(const QString &host, quint16 port, std::function<void()> ready,
                                 std::function<void(QString)> failed)
{
    setQelUri(host, port);
    QelNetworkReply *reply = requestServerPublicKey();
    if (!reply) {
        failed(tr("Failed generate session key"));
        return;
    }
    auto cdb = std::make_unique<CdbExchange>();
    cdb->reply = reply;
    cdb->host = host;
    cdb->port = port;
    cdb->ready = std::move(ready);
    cdb->failed = std::move(failed);
    m_cdbExchanges.push_back(std::move(cdb));
    // A request that fails, a time-out included, ends the exchange with its error.
    connect(reply, &QelNetworkReply::sigError, this, [this, reply]() {
        // takeCdbExchange makes this do nothing when onEnc or finishDetachedExchange already
        // consumed the exchange.
        if (const std::unique_ptr<CdbExchange> failedExchange = takeCdbExchange(reply))
            failedExchange->failed(reply->errorString());
    });
}

void QelSession::uploadBugReport(const QByteArray &data)
{
    // The error slot is the signal's own name, so a network error emits receivedBugReportAnswer
    // with the error text through invokeMethod.
    m_bugReportReply = encRequestRaw(data, URL_BUG_REPORT, QString(), QString(), this, SLOT(answerBugReport()),
                                     "receivedBugReportAnswer");
    if (!m_bugReportReply)
        emit receivedBugReportAnswer(tr("Can't send the bug report"));
}

void QelSession::queryBugReportStatus(const QByteArray &data)
{
    // The report ids go in the encrypted query as "bugreports=<data>" with no body, so this is a
    // GET using the CDB keys.
    m_bugReportStatusReply = encRequest(QString(), URL_BUG_REPORT, QString(), "bugreports=" + QString::fromLatin1(data),
                                        this, SLOT(answerBugReportsStatus()), "answerBugReportsStatusError", true);
}

// With CDB keys present the upload goes straight out. Otherwise an exchange with the stored
// current CDB server runs first, and either uploads from its ready callback or emits its error
// text as the answer. With no server at all, an empty answer is emitted.
void QelSession::sendBugReport(QByteArray data)
{
    if (m_cdbCrypt)
        return uploadBugReport(data);
    const QelDataLocal *store = QelDataLocal::instance();
    if (!store->hasCurrentCdbServer()) {
        qWarning() << "No CDB server to send the bug report to";
        emit receivedBugReportAnswer(QString());
        return;
    }
    const QelCdbServer cdb = store->currentCdbServer();
    withCdbExchange(
        cdb.address, quint16(cdb.port), [this, data]() { uploadBugReport(data); },
        [this](const QString &msg) { emit receivedBugReportAnswer(msg); });
}

void QelSession::sendBugReportStatusRequest(QByteArray data)
{
    // Works like sendBugReport, except that a failure is only logged and no answer signal is
    // emitted.
    if (m_cdbCrypt)
        return queryBugReportStatus(data);
    const QelDataLocal *store = QelDataLocal::instance();
    if (!store->hasCurrentCdbServer()) {
        qWarning() << "No CDB server to ask for the bug report status";
        return;
    }
    const QelCdbServer cdb = store->currentCdbServer();
    withCdbExchange(
        cdb.address, quint16(cdb.port), [this, data]() { queryBugReportStatus(data); },
        [](const QString &msg) { qInfo() << "Bugreport status query failed:" << msg; });
}

void QelSession::getRemainLimits(QString net_id, QString a_pkey, QString address, quint16 port)
{
    Q_UNUSED(net_id)
    Q_UNUSED(a_pkey)
    if (m_cdbCrypt)
        return;
    withCdbExchange(
        address, port, []() {}, [](const QString &msg) { qInfo() << "Limits key exchange failed:" << msg; });
}

void QelSession::answerBugReport()
{
    QelNetworkReply *reply = takeReply(m_bugReportReply);
    if (!reply)
        return;
    // An empty body emits nothing, so a waiting receiver gets no answer.
    if (reply->body().isEmpty()) {
        qCritical() << "Wrong reply";
        return;
    }
    qInfo() << "Bugreport reply: " << reply->body();
    // The answer is passed on undecrypted, as text up to its first NUL.
    emit receivedBugReportAnswer(cutAtNul(reply->body()));
}

void QelSession::answerBugReportsStatus()
{
    QelNetworkReply *reply = takeReply(m_bugReportStatusReply);
    if (!reply)
        return;
    qInfo() << "Bugreport status reply: " << reply->body();
    // Unlike the upload answer, the whole body is passed on, with no cut at a NUL.
    emit receivedBugReportStatusAnswer(QString::fromUtf8(reply->body()));
}

void QelSession::answerBugReportsStatusError(QString msg)
{
    if (!msg.isEmpty())
        qInfo() << "Bugreport status reply error: " << msg;
}

void QelSession::sendTxOutRequest(QString tx)
{
    qDebug() << "Send tx out to cdb" << tx;
    // No slot is given and the returned reply is not kept, so the outcome is not observed.
    encRequest(tx, URL_TX, "tx_out", QString(), this, nullptr, nullptr, true);
}

QelNetworkReply *QelSession::sendNewTxCondRequest(QString a_domain, QString a_pkey, QString a_order_hash)
{
    qDebug() << "Send new tx cond request to cdb";
    const QString body = QStringList{a_domain, a_pkey, a_order_hash}.join(' ');
    // The body "domain pkey order_hash" is sent encrypted with the CDB keys to URL_DB under the
    // sub-path "new_tx_cond".
    m_txCondReply = encRequest(body, URL_DB, "new_tx_cond", QString(), this, SLOT(onNewTxCond()), nullptr, true);
    return m_txCondReply;
}

void QelSession::onNewTxCond()
{
    QelNetworkReply *reply = takeReply(m_txCondReply);
    if (!reply)
        return;
    qDebug() << "Received new tx cond";
    // Decrypting needs the CDB key set; a missing set counts as an error, as does an empty body.
    if (reply->body().isEmpty() || !m_cdbCrypt) {
        emit sigNewTxError();
        return;
    }
    QByteArray in = reply->body(), plain;
    m_cdbCrypt->decode(in, plain, KeyRoleSession);
    QelLoginReply parsed;
    if (!qelParseTxCondReply(cutAtNul(plain), parsed)) {
        emit sigNewTxError();
        return;
    }
    // Applies only the fields that the parser filled, with the same rule as login: a null field
    // keeps its earlier value.
    applyTemplate(parsed);
    emit sigNewTxReceived();
}

void QelSession::getNews()
{
    const QelDataLocal *store = QelDataLocal::instance();
    if (!store->hasCurrentCdbServer()) {
        qWarning() << "No CDB server to fetch the news from";
        emit sigReceivedNewsMessage(QJsonDocument());
        return;
    }
    const QelCdbServer cdb = store->currentCdbServer();
    // A plain GET without encryption or a KeyID header; the reply is not kept, and an error is
    // only logged.
    auto *reply = new QelNetworkReply;
    connect(reply, &QelNetworkReply::sigError, this, []() { qCritical() << "Couldn't fetch news"; });
    connect(reply, &QelNetworkReply::finished, this, [this, reply]() { onNews(reply->body()); });
    QelConnectClient::instance()->request_GET(cdb.address, quint16(cdb.port), URL_NEWS, *reply, QString());
}

void QelSession::onNews(const QByteArray &body)
{
    qInfo() << "News received";
    // The body is cut just after the last "} ]", dropping any trailing bytes; "[ {..} ]xyz" is
    // read as "[ {..} ]".
    const int end = body.lastIndexOf("} ]");
    // A compact array has no "} ]": then the whole body is read.
    const QByteArray text = end >= 0 ? body.left(end + 3) : body;
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // A parse error or a non-array is only logged; doc, possibly empty, is still emitted.
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "Server response:" << body;
        qCritical().noquote() << "Can't parse server response to JSON: " + parseError.errorString() + " on position " +
                                     QString::number(parseError.offset);
    } else if (!doc.isArray()) {
        qCritical() << "Error parse response. Must be array";
    }
    const QString folder = QelDataLocal::instance()->logsDir();
    if (!folder.isEmpty()) {
        const QString path = folder + "/news.json";
        QString content;
        // isSymLink is checked as well, because exists() follows links and is false for a dangling
        // one; readOverrideFile then refuses the link.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            qDebug() << "File 'news.json' exists. Reading content...";
            if (readOverrideFile(path, content)) {
                // A readable, non-empty file replaces the server's news entirely; invalid JSON in
                // it gives an empty document.
                if (content.isEmpty())
                    qWarning() << "JSON content is empty";
                else
                    doc = QJsonDocument::fromJson(content.toUtf8());
            }
        } else {
            qWarning().noquote() << "For news debbuging - JSON file not exist. Expected path: " + path;
        }
    }
    emit sigReceivedNewsMessage(doc);
}

QelNetworkReply *QelSession::requestRawToSite(const QString &host, const QString &path, const QByteArray &data,
                                              const char *slot, bool, const QString &headers)
{
    // Always POSTs to port 443 with the caller's headers; the slot is connected on this session,
    // and errors are only logged.
    auto *reply = new QelNetworkReply;
    if (slot)
        connect(reply, SIGNAL(finished()), this, slot);
    connect(reply, &QelNetworkReply::sigError, this,
            [reply]() { qWarning() << "Request to site failed:" << reply->errorString(); });
    QelConnectClient::instance()->request_POST(host, 443, path, data, *reply, headers);
    return reply;
}
