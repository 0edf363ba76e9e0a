#ifndef QELSESSION_H
#define QELSESSION_H

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "qelcrypt.h"
#include "qelnetwork.h"

// The client of the VPN servers' HTTP API: agrees on a session key with a server, then
// sends requests whose path, query and body are encrypted with it. All of its work,
// encryption included, runs on the thread that owns it (the main thread).
class QelSession : public QObject
{
    Q_OBJECT
public:
    static const QString URL_ENCRYPT;
    static const QString URL_STREAM;
    static const QString URL_DB_LEGACY;
    static const QString URL_DB;
    static const QString URL_CTL;
    static const QString URL_DB_FILE;
    static const QString URL_SERVER_LIST;
    static const QString URL_TX;
    static const QString URL_BUG_REPORT;
    static const QString URL_NEWS;

    QelSession(QObject *parent, int value);
    ~QelSession() override;

    void setQelUri(const QString &host, quint16 port);
    void setUserAgent(const QString &agent) { m_userAgent = agent; }

    QelNetworkReply *encRequest(const QString &reqData, const QString &url, const QString &subUrl, const QString &query,
                                QObject *obj, const char *slot, const char *slot_err, bool isCDB);
    QelNetworkReply *encRequestRaw(const QByteArray &data, const QString &url, const QString &subUrl,
                                   const QString &query, QObject *obj, const char *slot, const char *slot_err);
    QelNetworkReply *_buildNetworkReplyReq(const QString &url, QObject *obj, const char *slot, const char *slot_err,
                                           const QByteArray *data, bool isCDB);
    void preserveCDBSession();
    void clearCredentials();
    QelNetworkReply *requestRawToSite(const QString &host, const QString &path, const QByteArray &data,
                                      const char *slot, bool, const QString &headers);

    const QString &cookie() const { return m_cookie; }
    const QMap<QString, QString> &userInfo() const { return m_userInfo; }
    QString txCond() const { return m_txCond; }
    QString net() const { return m_net; }
    QString token() const { return m_token; }
    QString maxPrice() const { return m_maxPrice; }
    bool hasCdbKeys() const { return m_cdbCrypt != nullptr; }
    int value() const { return m_value; }

public slots:
    QelNetworkReply *requestServerPublicKey();
    QelNetworkReply *authorizeRequest(QString a_user, QString a_password, QString a_domain = QString(),
                                      QString a_pkey = QString(), QString a_order_hash = QString());
    QelNetworkReply *logoutRequest();
    QelNetworkReply *streamOpenRequest(QString subUrl, QString query, QObject *obj, const char *slot,
                                       const char *slot_err);
    void sendBugReport(QByteArray data);
    void sendBugReportStatusRequest(QByteArray data);
    void getRemainLimits(QString net_id, QString a_pkey, QString address, quint16 port);
    void getNews();
    void sendTxOutRequest(QString tx);
    QelNetworkReply *sendNewTxCondRequest(QString a_domain, QString a_pkey, QString a_order_hash);

private slots:
    void onEnc();
    void onAuthorize();
    void onLogout();
    void answerBugReport();
    void answerBugReportsStatus();
    void answerBugReportsStatusError(QString msg);
    void onNewTxCond();

signals:
    void encryptInitialized();
    void errorEncryptInitialization(QString msg);
    void serverResponseError(QString msg);
    void errorAuthorization(QString);
    void errorNetwork(QString);
    void errorNetwork(int, QString);
    void authRequested();
    void authorized(QString);
    void onAuthorized();
    void onConnectNoCDB();
    void usrDataChanged(QString addr, quint16 port);
    void logoutRequested();
    void logouted();
    void newTxCondReceived(QString &);
    void receivedBugReportAnswer(QString);
    void receivedBugReportStatusAnswer(QString);
    void sigReceivedNewsMessage(QJsonDocument news);
    void sigNewTxReceived();
    void sigNewTxError();

private:
    // The reply that sent the signal being handled, when it is the one kept in `kept`
    // (which is cleared); null for any other reply.
    QelNetworkReply *takeReply(QPointer<QelNetworkReply> &kept);
    void applyTemplate(const struct QelLoginReply &parsed);
    // A key exchange with a CDB server that an upload or a query waits for. It belongs to
    // the reply of that exchange alone: no other exchange completes or cancels it.
    struct CdbExchange {
        QPointer<QelNetworkReply> reply;
        // The keys that the reply completes, once another exchange has taken the main key
        // set over before the reply came; null while the main key set awaits the reply.
        std::unique_ptr<QelCrypt> crypt;
        QString host;
        quint16 port = 0;
        std::function<void()> ready;
        std::function<void(QString)> failed;
    };

    // Runs `ready` after a key exchange with the server that this call starts, its keys then
    // being the CDB key set, or `failed` (with a text) when that exchange fails or cannot
    // start.
    void withCdbExchange(const QString &host, quint16 port, std::function<void()> ready,
                         std::function<void(QString)> failed);
    std::unique_ptr<CdbExchange> takeCdbExchange(const QelNetworkReply *reply);
    // Before the main key set starts a new exchange: a CDB exchange whose reply it still
    // awaits takes the keys that reply will complete.
    void detachCdbExchange();
    // Completes a CDB exchange that no longer shares the main key set; false when the reply
    // is not one.
    bool finishDetachedExchange(QelNetworkReply *reply);
    // Derives the session key of `crypt` from a key-exchange reply; the error text, empty on
    // success.
    QString completeExchange(QelCrypt &crypt, const QByteArray &body, QString &keyId);
    void uploadBugReport(const QByteArray &data);
    void queryBugReportStatus(const QByteArray &data);
    void onNews(const QByteArray &body);

    int m_value;
    int m_encType = 6;
    int m_blockKeySize = 32;
    int m_kexType = 11;
    quint16 m_port = 0;
    quint16 m_cdbPort = 0;
    QString m_host;
    QString m_cdbHost;
    QString m_user;
    QString m_cookie;
    QString m_keyId;
    QString m_userAgent;
    QString m_cdbKeyId;
    QString m_txCond, m_net, m_token, m_maxPrice;
    QPointer<QelNetworkReply> m_encReply, m_authReply, m_txCondReply, m_bugReportReply, m_bugReportStatusReply;
    QMap<QString, QString> m_userInfo;
    QelCrypt *m_crypt;
    QelCrypt *m_cdbCrypt = nullptr;
    std::vector<std::unique_ptr<CdbExchange>> m_cdbExchanges;
};

// The file's whole text; empty (after a warning) when it cannot be read.
QString readJsonFile(const QString &path);

#endif // QELSESSION_H
