#ifndef QELNODEWEB3PARSE_H
#define QELNODEWEB3PARSE_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Pure readers of the dashboard's answers, shared by the dashboard client and the fuzz
// target. None of them logs or signals; the client turns their results into both.

// The method name of a query ("?method=<name>&..."); empty when there is none.
QString extractMethod(const QString &request);

// Whether version `a` is older than `b`: both are split at every "-" and "." (empty parts
// kept), each part read as a decimal number (0 when it is not one, and for a part beyond
// the end); the first position that differs decides. 2.10 is newer than 2.9; 5.2 == 5.2.0.
bool isVersionLessThan(const QString &a, const QString &b);

// The envelope check of one answer {"status", "data", "errorMsg"}.
struct QelWeb3Envelope {
    enum Result { Ok, NotJson, FailedWithMessage, FailedWithoutMessage };
    Result result = NotJson;
    QJsonDocument doc;
    bool incorrectId = false; // "errorMsg" is exactly "Incorrect id"
    // What to report when the result is not Ok: the code and the two texts.
    int errorCode = 0;
    QString errorString;
    QString errorGuiMessage;
};
// `replyName` is the parser's name that the status message quotes.
QelWeb3Envelope qelWeb3CheckEnvelope(const QString &replyData, int baseErrorCode, const QString &replyName);

// The answer to GetVersions checked against the minimum versions (an empty minimum never
// requires an update). errorCode 0: both are recent enough; otherwise 230, 231, 232, 233
// or 234 with its message.
struct QelWeb3Versions {
    int errorCode = 0;
    QString message;
    QString dashboard;
    QString node;
};
QelWeb3Versions qelWeb3CheckVersions(const QByteArray &body, const QString &minDashboard, const QString &minNode);

// Whether a status answer (no envelope check) says "ok".
bool qelWeb3StatusIsOk(const QString &replyData);

// "data" of the wallets answer: the names of the wallets that are not "non-Active".
// False when "data" is not an array.
bool qelWeb3WalletNames(const QJsonValue &data, QStringList &names);
// The string elements of a "data" array, in order; false when it is not an array.
bool qelWeb3Strings(const QJsonValue &data, QStringList &strings);
// The string member `key` of a "data" object; false when there is none.
bool qelWeb3ObjectString(const QJsonValue &data, const QString &key, QString &out);
// The node addresses of a GetNodeIP answer (the whole answer object); false without "data".
bool qelWeb3NodeIp(const QJsonObject &answer, QJsonObject &out);
// data[network].network_fee.fee_coins; false when a step is missing or the fee is not a
// string (an amount the transaction could not carry).
bool qelWeb3FeeCoins(const QJsonObject &data, const QString &network, QString &fee);
// One map per element of a "data" array: member name to its string value.
bool qelWeb3NodeDump(const QJsonValue &data, QList<QMap<QString, QString>> &dump);
// The "pKey hash" of each element of data.keys; false when data.keys is not an array.
bool qelWeb3ListKeys(const QJsonValue &data, QList<QString> &keys);

#endif // QELNODEWEB3PARSE_H
