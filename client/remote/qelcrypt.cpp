/*
 * Holds the keys of an encrypted channel. QelKeyMsrln runs one key exchange, from either side, and
 * turns its 32-byte shared secret into a session key. QelCrypt sends encode and decode either to
 * that session key (role 1) or to the key made by initKey(). The initiator calls
 * generateAliceMessage() and then generateSessionKey() with the reply. m_pendingInitiator marks
 * the time between those two calls, and sharedSecret() returns nothing while it is set.
 */
#include "qelcrypt.h"

#include <QDebug>
#include <QRandomGenerator>

#include <cstdlib>

#include "qel_enc_msrln.h"

namespace {
void logNoKey(int role) { qCritical().noquote() << QString("[QelCrypt] Error! No key for role! [%1]").arg(role); }
} // namespace

QelKeyMsrln::QelKeyMsrln(const QelKeyMsrln &other)
    : QelKeyAbstract()
{
    // The pending flag is not copied, so a copy starts with no exchange awaiting a reply.
    m_exchange = qel_enc_key_dup(other.m_exchange);
    if (other.m_session)
        m_session = new QelKey(const_cast<qel_enc_key *>(other.m_session->data()));
}

QelKeyMsrln::~QelKeyMsrln()
{
    dropExchange();
    delete m_session;
}

// Each new exchange, on either side, starts here, which discards a half-done one.
void QelKeyMsrln::dropExchange()
{
    if (m_exchange)
        qel_enc_key_delete(m_exchange);
    m_exchange = nullptr;
    m_pendingInitiator = false;
}

QByteArray QelKeyMsrln::generateAliceMessage()
{
    dropExchange();
    m_exchange = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_MSRLN, nullptr, 0, nullptr, 0, 0);
    // A missing public part, or one that is not 1824 bytes, counts as a failure. The flag then
    // stays false, so a later reply is refused.
    if (!m_exchange || !m_exchange->pub_key_data || m_exchange->pub_key_data_size != size_t(c_aliceSize))
        return QByteArray();
    m_pendingInitiator = true;
    return QByteArray(static_cast<const char *>(m_exchange->pub_key_data), c_aliceSize);
}

bool QelKeyMsrln::generateAliceSharedKey(const QByteArray &bob)
{
    if (!m_pendingInitiator || !m_exchange)
        return false;
    // Copied because the library takes a writable buffer.
    QByteArray message = bob;
    // Only exactly 32 bytes of secret count as success; on any other result the flag stays set.
    if (qel_enc_msrln_gen_alice_shared_key(m_exchange, m_exchange->priv_key_data, size_t(message.size()),
                                           reinterpret_cast<uint8_t *>(message.data())) != size_t(c_secretSize))
        return false;
    m_pendingInitiator = false;
    return true;
}

bool QelKeyMsrln::generateSessionKey(const QByteArray &bob, const QByteArray &keyId)
{
    if (!generateAliceSharedKey(bob))
        return false;
    // Seeded through sharedSecret(), which answers only now that the flag was cleared one call
    // earlier. A null key is dropped and the old session key stays.
    auto *key = new QelKey(QEL_ENC_KEY_TYPE_SALSA2012, sharedSecret(), keyId);
    if (key->isNull()) {
        delete key;
        return false;
    }
    delete m_session;
    m_session = key;
    return true;
}

QByteArray QelKeyMsrln::generateBobMessage(QByteArray alice)
{
    dropExchange();
    if (alice.size() != c_aliceSize)
        return QByteArray();
    m_exchange = qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN);
    if (!m_exchange)
        return QByteArray();
    void *out = nullptr;
    const size_t size = qel_enc_msrln_gen_bob_shared_key(m_exchange, alice.constData(), size_t(alice.size()), &out);
    QByteArray message;
    if (size && out)
        message = QByteArray(static_cast<const char *>(out), int(size));
    free(out);
    return message;
}

QByteArray QelKeyMsrln::sharedSecret() const
{
    // Once an exchange has ended, the shared secret is read from the private key field of the
    // exchange key.
    if (!m_exchange || m_pendingInitiator || m_exchange->priv_key_data_size != size_t(c_secretSize))
        return QByteArray();
    return QByteArray(static_cast<const char *>(m_exchange->priv_key_data), c_secretSize);
}

void QelKeyMsrln::encode(const QByteArray &in, QByteArray &out)
{
    if (!m_session)
        return logNoKey(KeyRoleSession);
    m_session->encode(in, out);
}

void QelKeyMsrln::decode(const QByteArray &in, QByteArray &out)
{
    if (!m_session)
        return logNoKey(KeyRoleSession);
    m_session->decode(in, out);
}

QelCrypt::QelCrypt()
    : m_msrln(new QelKeyMsrln)
{
}

QelCrypt::QelCrypt(const QelCrypt &other)
    : m_msrln(new QelKeyMsrln(*other.m_msrln))
{
}

QelCrypt::~QelCrypt()
{
    delete m_msrln;
    delete m_roleKey;
}

QelKeyAbstract *QelCrypt::roleToKey(KeyRole role) const
{
    if (role == KeyRoleSession)
        return m_msrln;
    // Any role other than 1 gives the initKey() key, which is null until initKey() has run.
    return m_roleKey;
}

void QelCrypt::encode(QByteArray &in, QByteArray &out, KeyRole role)
{
    QelKeyAbstract *key = roleToKey(role);
    // Role 1 also needs a finished exchange, because the exchange holder itself always exists.
    if (!key || (role == KeyRoleSession && !m_msrln->hasSessionKey()))
        return logNoKey(role == KeyRoleSession ? KeyRoleSession : KeyRoleInit);
    key->encode(in, out);
}

void QelCrypt::decode(QByteArray &in, QByteArray &out, KeyRole role)
{
    QelKeyAbstract *key = roleToKey(role);
    if (!key || (role == KeyRoleSession && !m_msrln->hasSessionKey()))
        return logNoKey(role == KeyRoleSession ? KeyRoleSession : KeyRoleInit);
    key->decode(in, out);
}

QByteArray QelCrypt::generateAliceMessage() { return m_msrln->generateAliceMessage(); }

bool QelCrypt::generateSharedSessionKey(const QByteArray &bob, const QByteArray &keyId)
{
    return m_msrln->generateSessionKey(bob, keyId);
}

void QelCrypt::initKey(qel_enc_key_type type, QString &seed, KeyRole role)
{
    if (role != KeyRoleInit) {
        qCritical().noquote() << QString("Wrong key role %1").arg(int(role));
        return;
    }
    delete m_roleKey;
    m_roleKey = new QelKey(type, seed);
}

QString QelCrypt::getRandomString(int n)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    // A negative n gives an empty string.
    out.reserve(qMax(n, 0));
    for (int i = 0; i < n; ++i)
        out.append(alphabet.at(int(QRandomGenerator::system()->bounded(62))));
    return out;
}
