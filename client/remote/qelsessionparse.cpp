/*
 * Turns the server session's raw replies into plain result structs without signalling anything.
 * The key-exchange JSON body becomes a QelEncReply, and the decrypted login and
 * transaction-template XML texts fill a QelLoginReply. Each reader reports failure through what it
 * returns (an error text, an Error event or false), so callers check that first. Both XML readers
 * share readTxCondTpl, which writes only the four template fields, so qelParseTxCondReply can run
 * on a struct already filled by qelParseLoginReply without disturbing its other fields.
 */
#include "qelsessionparse.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

// Checks run in order and the first failure returns: empty body, invalid JSON, a server "error"
// key, missing fields, then an unsafe key id. A wrong message length sets an error but still
// returns the decoded id and message.
QelEncReply qelParseEncReply(const QByteArray &body)
{
    QelEncReply out;
    if (body.isEmpty()) {
        qWarning() << "Empty enc reply...";
        out.error = "Empty enc reply";
        return out;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCritical() << "Can't parse response from server" << parseError.errorString();
        out.error = "Can't parse response from server";
        return out;
    }
    // A JSON root that is an array gives an empty object here, so such a body ends in the
    // missing-field branch.
    const QJsonObject object = doc.object();
    if (object.contains("error")) {
        const QString text = object.value("error").toString();
        qCritical() << "Got error message from server:" << text;
        // An "error" value that is empty or not a string still fails the reply, with the generic
        // text.
        out.error = text.isEmpty() ? QStringLiteral("Bad response from server") : text;
        return out;
    }
    if (!object.contains("encrypt_id") || !object.contains("encrypt_msg")) {
        out.error = "Bad response from server";
        return out;
    }
    // The decoded id is cut at its first zero byte, so an id that decodes to "ab", a zero byte and
    // "cd" becomes "ab".
    QByteArray id = QByteArray::fromBase64(object.value("encrypt_id").toString().toLatin1());
    const int nul = id.indexOf('\0');
    if (nul >= 0)
        id.truncate(nul);
    // The round trip through QString turns byte sequences that are not valid UTF-8 into U+FFFD, so
    // the stored id is valid UTF-8 and may be longer than the decoded bytes.
    out.keyId = QString::fromUtf8(id).toUtf8();
    out.bobMessage = QByteArray::fromBase64(object.value("encrypt_msg").toString().toLatin1());
    if (!qelKeyIdIsSafe(out.keyId)) {
        qCritical() << "Key id refused";
        out.error = "Bad response from server";
        return out;
    }
    // Only exactly 2048 decoded bytes pass; on a mismatch keyId and bobMessage stay filled, so
    // callers must test error rather than the fields.
    if (out.bobMessage.size() != 2048) {
        qCritical() << "Server Bob message is failed, length = " << out.bobMessage.size();
        out.error = "Bad length encrypt message from server";
    }
    return out;
}

// Accepts at most 256 bytes with no byte below 0x20 and no DEL; bytes from 0x80 up pass because of
// the unsigned cast, and an empty id passes.
bool qelKeyIdIsSafe(const QByteArray &keyId)
{
    // The id travels in a 1024-byte header block: keep it short and on one line.
    if (keyId.size() > 256)
        return false;
    for (char c : keyId)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

namespace {
// Reads each child of the current tx_cond_tpl element up to its end tag, taking only the child's
// own text and skipping nested elements. A repeated name overwrites the earlier value, and unknown
// names are only logged.
void readTxCondTpl(QXmlStreamReader &xml, QelLoginReply &out)
{
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        qDebug() << " tx_cond_tpl: " << name;
        const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (name == "net") {
            out.net = value;
            qDebug() << "m_srvNet: " << value;
        } else if (name == "token") {
            out.token = value;
            qDebug() << "m_srvToken: " << value;
        } else if (name == "tx_cond") {
            out.txCond = value;
            qDebug() << "m_srvTxCond: " << value;
        } else if (name == "max_price") {
            out.maxPrice = value;
            qDebug() << "m_srvMaxPrice: " << value;
        } else {
            qWarning() << "Unknown element" << value;
        }
    }
}

struct Code {
    const char *code;
    const char *message;
};
// Error replies are recognized by their first four characters alone; a null message means the text
// depends on whether the user is known.
const Code c_codes[] = {{"0xf0", "Unknown authorization error"},  {"0xf2", nullptr},
                        {"0xf3", "Login not found in database"},  {"0xf5", "Can't connect to database"},
                        {"0xf6", "Incorrect symbols in request"}, {"0xf9", "Can't find order!"}};
} // namespace

// A code prefix gives a single Error event. Otherwise a root auth_info adds its events, an err_str
// stops reading with an Error event, and a final Error is added only when no auth_info was read.
QelLoginReply qelParseLoginReply(const QString &text, bool userKnown)
{
    QelLoginReply out;
    const QString head = text.left(4);
    for (const Code &code : c_codes) {
        if (head == QLatin1String(code.code)) {
            const QString message = code.message
                                        ? QString(code.message)
                                        : QString(userKnown ? "Incorrect password" : "Login not found in database");
            qDebug() << "[onAuthorize] " << message;
            out.events.append({QelLoginReply::Error, message});
            return out;
        }
    }
    QXmlStreamReader xml(text);
    // Only the document's root element is examined, because any other name is skipped with all its
    // contents; an auth_info or err_str nested under another root is never seen.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        qDebug() << " name = " << name;
        if (name == "err_str") {
            const QString error = xml.readElementText(QXmlStreamReader::SkipChildElements);
            qDebug() << " Error str = " << error;
            out.events.append({QelLoginReply::Error, QString("Server replied error string: '%1'").arg(error)});
            return out;
        }
        if (name != "auth_info") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            const QString child = xml.name().toString();
            qDebug() << " auth_info = " << child;
            if (child == "cookie") {
                out.cookie = xml.readElementText(QXmlStreamReader::SkipChildElements);
                out.hasCookie = true;
                qDebug() << "Cookie received";
                // A cookie adds an Authorized event here and the end of auth_info adds another, so
                // one cookie yields two Authorized events with the same text. Without a cookie,
                // the closing event carries an empty text.
                out.events.append({QelLoginReply::Authorized, out.cookie});
            } else if (child == "tx_cond_tpl") {
                readTxCondTpl(xml, out);
            } else {
                const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                // Any other child is kept in userInfo under its tag name, and a repeated tag keeps
                // the last value.
                out.userInfo.insert(child, value);
                qDebug() << "Add user information: " << child << value;
            }
        }
        out.events.append({QelLoginReply::Authorized, out.cookie});
        out.authInfoSeen = true;
    }
    if (!out.authInfoSeen) {
        qDebug() << "[onAuthorize] Authorization error";
        out.events.append({QelLoginReply::Error, "Authorization error"});
    }
    return out;
}

// Reads only the tx_cond_tpl children of a root auth_info. It returns true whenever that root is
// present, even with no template, and fields absent from the reply keep their old values in out.
bool qelParseTxCondReply(const QString &text, QelLoginReply &out)
{
    QXmlStreamReader xml(text);
    bool seen = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("auth_info")) {
            xml.skipCurrentElement();
            continue;
        }
        seen = true;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("tx_cond_tpl"))
                readTxCondTpl(xml, out);
            else
                xml.skipCurrentElement();
        }
    }
    return seen;
}
