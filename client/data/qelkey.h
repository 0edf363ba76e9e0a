#ifndef QELKEY_H
#define QELKEY_H

#include <QByteArray>
#include <QString>

#include "qel_enc_key.h"

// Interface of the key wrappers.
class QelKeyAbstract
{
public:
    virtual ~QelKeyAbstract() = default;
    virtual void encode(const QByteArray &in, QByteArray &out) = 0;
    virtual void decode(const QByteArray &in, QByteArray &out) = 0;
    virtual void init(const QString &) {}
};

// One key object of the SDK behind encode and decode.
//
// Both operations run in one process-wide working buffer each, which limits an output
// to c_bufferSize bytes; a mutex serialises them across threads and the buffer is wiped
// after use, so no plaintext lingers in it.
class QelKey : public QelKeyAbstract
{
public:
    static constexpr size_t c_bufferSize = 524288;

    QelKey() = default;
    // Generated from the text's local 8-bit bytes as key-exchange material, no seed.
    QelKey(qel_enc_key_type type, const QString &text);
    QelKey(qel_enc_key_type type, const QByteArray &kex, const QByteArray &seed);
    // Holds an independent copy of `key` (none when copying fails).
    explicit QelKey(qel_enc_key *key);
    ~QelKey() override;

    // Without a key object `out` is left as passed; otherwise it gets what the
    // operation wrote, which is empty when the operation refused.
    void encode(const QByteArray &in, QByteArray &out) override;
    void decode(const QByteArray &in, QByteArray &out) override;

    bool isNull() const { return m_key == nullptr; }
    // The key object held, for copying it (null when none).
    const qel_enc_key *data() const { return m_key; }

private:
    QelKey(const QelKey &) = delete;
    QelKey &operator=(const QelKey &) = delete;

    qel_enc_key *m_key = nullptr;
};

#endif // QELKEY_H
