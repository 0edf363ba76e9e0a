#ifndef QELCRYPT_H
#define QELCRYPT_H

#include <QByteArray>
#include <QString>

#include "qel_enc_key.h"
#include "qelkey.h"

// 1: the session key of the key exchange; 2 (and every other value): the key of initKey().
enum KeyRole { KeyRoleSession = 1, KeyRoleInit = 2 };

// The key-exchange key of one encrypted channel and the session key derived from it.
class QelKeyMsrln : public QelKeyAbstract
{
public:
    static constexpr int c_aliceSize = 1824;
    static constexpr int c_bobSize = 2048;
    static constexpr int c_secretSize = 32;

    QelKeyMsrln() = default;
    // An independent copy: the exchange key and the session key, but no exchange in progress.
    QelKeyMsrln(const QelKeyMsrln &other);
    QelKeyMsrln &operator=(const QelKeyMsrln &) = delete;
    ~QelKeyMsrln() override;

    // Starts a new exchange; the initiator's message (empty when generation failed).
    QByteArray generateAliceMessage();
    // Ends the exchange started last and derives the session key seeded with the key id.
    // False, with the previous session key kept, when no exchange is pending or the
    // responder's message gives no shared secret.
    bool generateSessionKey(const QByteArray &bob, const QByteArray &keyId);
    bool generateAliceSharedKey(const QByteArray &bob);
    // The responder's side: its message for the initiator's 1824 bytes (empty otherwise);
    // the shared secret stays in this object's exchange key (sharedSecret()).
    QByteArray generateBobMessage(QByteArray alice);
    QByteArray sharedSecret() const;

    bool hasSessionKey() const { return m_session != nullptr; }

    // Without a session key the output is left as passed and a critical line is logged.
    void encode(const QByteArray &in, QByteArray &out) override;
    void decode(const QByteArray &in, QByteArray &out) override;
    void init(const QString &) override {}

private:
    void dropExchange();

    qel_enc_key *m_exchange = nullptr;
    QelKey *m_session = nullptr;
    // Set while the exchange key holds an initiator's secret that awaits the reply.
    bool m_pendingInitiator = false;
};

// The keys of one key set by role.
class QelCrypt
{
public:
    QelCrypt();
    // Copies the exchange key holder; the role-2 key is not copied.
    QelCrypt(const QelCrypt &other);
    QelCrypt &operator=(const QelCrypt &) = delete;
    ~QelCrypt();

    QelKeyAbstract *roleToKey(KeyRole role) const;
    void encode(QByteArray &in, QByteArray &out, KeyRole role);
    void decode(QByteArray &in, QByteArray &out, KeyRole role);

    QByteArray generateAliceMessage();
    bool generateSharedSessionKey(const QByteArray &bob, const QByteArray &keyId);
    bool hasSessionKey() const { return m_msrln->hasSessionKey(); }

    void initKey(qel_enc_key_type type, QString &seed, KeyRole role);
    static QString getRandomString(int n);

private:
    QelKeyAbstract *m_roleKey = nullptr;
    QelKeyMsrln *m_msrln;
};

#endif // QELCRYPT_H
