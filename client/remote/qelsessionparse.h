#ifndef QELSESSIONPARSE_H
#define QELSESSIONPARSE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Pure readers of the server session's replies, shared by its handlers and the fuzz target.

// The key-exchange reply: the responder's message and the key id, or the error text that
// the session reports (untranslated).
struct QelEncReply {
    QString error; // empty on success
    QByteArray keyId;
    QByteArray bobMessage;
};
QelEncReply qelParseEncReply(const QByteArray &body);

// Whether a key id may be sent back in a header line.
bool qelKeyIdIsSafe(const QByteArray &keyId);

// The decrypted login reply, in the order its events are to be signalled.
struct QelLoginReply {
    enum Kind { Authorized, Error };
    struct Event {
        Kind kind;
        QString text; // the cookie, or the (untranslated) error message
    };
    QList<Event> events;
    bool hasCookie = false;
    QString cookie;
    QMap<QString, QString> userInfo;
    QString net, token, txCond, maxPrice;
    bool authInfoSeen = false;
};
// `text` is the decrypted reply cut at its first zero byte.
QelLoginReply qelParseLoginReply(const QString &text, bool userKnown);

// The transaction-template reply: fills the template fields; false without "auth_info".
bool qelParseTxCondReply(const QString &text, QelLoginReply &out);

#endif // QELSESSIONPARSE_H
