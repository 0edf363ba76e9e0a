// A loopback VPN server for the session tests, on the test's main thread: it answers the
// key exchange as the responder, keeps one session key per id ("k1", "k2", ...), decrypts
// the path segments and bodies of the other requests, records them and answers what the
// test scripts (encrypted on the database routes, plain otherwise).
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QPointer>

#include <map>
#include <memory>

#include "loopback_http.h"
#include "qelcrypt.h"

struct FakeRequest {
    QByteArray method, route, keyId;
    QByteArray sub, query, body; // decrypted
};

class FakeVpnServer
{
public:
    // Answer to a request other than the exchange: plaintext, or nullopt-like empty + close.
    using Script = std::function<QByteArray(const FakeRequest &)>;

    FakeVpnServer()
        : m_http([this](const LoopbackRequest &r, QTcpSocket *s) { handle(r, s); })
    {
    }

    quint16 port() const { return m_http.port(); }
    const QList<FakeRequest> &requests() const { return m_requests; }
    int exchanges() const { return m_exchanges; }
    // When set, exchanges are answered with this raw body instead of the real answer.
    bool overrideExchange = false;
    // When set, exchanges get no answer at all.
    bool silentExchange = false;
    // When set, exchange answers wait for releaseExchanges() (within the client's 5 s).
    bool holdExchanges = false;
    QByteArray exchangeOverride;
    QByteArray idOverride;
    Script script = [](const FakeRequest &) { return QByteArray(); };

    int heldExchanges() const { return m_held.size(); }
    void releaseExchanges()
    {
        for (const auto &held : qAsConst(m_held))
            if (held.first)
                LoopbackHttp::answer(held.first, 200, held.second);
        m_held.clear();
    }

    QByteArray encrypt(const QByteArray &id, const QByteArray &plain)
    {
        QByteArray out;
        if (m_keys.count(id))
            m_keys[id]->encode(plain, out);
        return out;
    }
    QByteArray decrypt(const QByteArray &id, const QByteArray &cipher)
    {
        QByteArray out;
        if (m_keys.count(id) && !cipher.isEmpty())
            m_keys[id]->decode(cipher, out);
        return out;
    }

private:
    void handle(const LoopbackRequest &r, QTcpSocket *socket)
    {
        if (r.path.startsWith("/enc_init/")) {
            ++m_exchanges;
            if (silentExchange)
                return;
            const QByteArray answer = overrideExchange ? exchangeOverride : exchangeAnswer(r.body);
            if (holdExchanges)
                return m_held.append({QPointer<QTcpSocket>(socket), answer});
            return LoopbackHttp::answer(socket, 200, answer);
        }
        FakeRequest request;
        request.method = r.method;
        request.keyId = r.headers.value("keyid");
        QByteArray path = r.path.mid(1), query;
        const int q = path.indexOf('?');
        if (q >= 0) {
            query = path.mid(q + 1);
            path.truncate(q);
        }
        const int slash = path.indexOf('/');
        request.route = slash >= 0 ? path.left(slash) : path;
        const auto open = [&](const QByteArray &b64) {
            return decrypt(request.keyId, QByteArray::fromBase64(b64, QByteArray::Base64UrlEncoding));
        };
        if (slash >= 0)
            request.sub = open(path.mid(slash + 1));
        request.query = open(query);
        request.body = decrypt(request.keyId, r.body);
        m_requests.append(request);
        QByteArray answer = script(request);
        if (!answer.isEmpty() && (request.route == "cdb" || request.route == "db"))
            answer = encrypt(request.keyId, answer);
        LoopbackHttp::answer(socket, 200, answer);
    }

    QByteArray exchangeAnswer(const QByteArray &alice)
    {
        QelKeyMsrln bob;
        const QByteArray message = bob.generateBobMessage(QByteArray::fromBase64(alice));
        const QByteArray id = idOverride.isEmpty() ? "k" + QByteArray::number(++m_lastId) : idOverride;
        m_keys[id] = std::make_shared<QelKey>(QEL_ENC_KEY_TYPE_SALSA2012, bob.sharedSecret(), id);
        QJsonObject reply{{"encrypt_id", QString::fromLatin1(id.toBase64())},
                          {"encrypt_msg", QString::fromLatin1(message.toBase64())}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }

    LoopbackHttp m_http;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
    std::map<QByteArray, std::shared_ptr<QelKey>> m_keys;
    QList<FakeRequest> m_requests;
    int m_exchanges = 0;
    int m_lastId = 0;
};
