/*
 * Wraps an SDK key object so Qt byte arrays can be encoded and decoded through it. Each QelKey
 * owns its key, made by generation or duplication and freed in the destructor. Encode and decode
 * both go through runOperation, which uses the key's matching function and that operation's shared
 * static buffer under one mutex.
 */
#include "qelkey.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace {
// Plain arrays: no destructor, so keys released during static destruction still work.
unsigned char s_encodeBuffer[QelKey::c_bufferSize];
unsigned char s_decodeBuffer[QelKey::c_bufferSize];
QMutex s_bufferMutex;

const size_t c_keySize = 32;

// A null key leaves out untouched; a key without the operation yields an empty out, since written
// is then 0.
void runOperation(qel_enc_key *key, qel_enc_callback_dataop_na_t operation, unsigned char *buffer, const QByteArray &in,
                  QByteArray &out)
{
    if (!key) {
        qCritical() << "Encoding error, key is null";
        return;
    }
    QMutexLocker locker(&s_bufferMutex);
    std::memset(buffer, 0, QelKey::c_bufferSize);
    const size_t written =
        operation ? operation(key, in.constData(), static_cast<size_t>(in.size()), buffer, QelKey::c_bufferSize) : 0;
    // Clamps a reported length larger than the buffer, so the copy never reads past its end.
    const size_t used = written > QelKey::c_bufferSize ? QelKey::c_bufferSize : written;
    out = QByteArray(reinterpret_cast<const char *>(buffer), static_cast<int>(used));
    // The buffers are globals, so this store cannot be dropped as dead.
    std::memset(buffer, 0, QelKey::c_bufferSize);
}
} // namespace

QelKey::QelKey(qel_enc_key_type type, const QString &text)
{
    const QByteArray kex = text.toLocal8Bit();
    m_key = qel_enc_key_new_generate(type, kex.constData(), static_cast<size_t>(kex.size()), nullptr, 0, c_keySize);
}

QelKey::QelKey(qel_enc_key_type type, const QByteArray &kex, const QByteArray &seed)
{
    m_key = qel_enc_key_new_generate(type, kex.constData(), static_cast<size_t>(kex.size()), seed.constData(),
                                     static_cast<size_t>(seed.size()), c_keySize);
}

QelKey::QelKey(qel_enc_key *key)
{
    // Without a source key m_key stays null, which isNull() reports.
    if (key)
        m_key = qel_enc_key_dup(key);
}

QelKey::~QelKey()
{
    if (m_key)
        qel_enc_key_delete(m_key);
}

void QelKey::encode(const QByteArray &in, QByteArray &out)
{
    runOperation(m_key, m_key ? m_key->enc_na : nullptr, s_encodeBuffer, in, out);
}

void QelKey::decode(const QByteArray &in, QByteArray &out)
{
    runOperation(m_key, m_key ? m_key->dec_na : nullptr, s_decodeBuffer, in, out);
}
