// The key wrapper: its constructors, the refusals, and use from several threads.
#include <gtest/gtest.h>


#include <QStringList>

#include <thread>
#include <vector>

#include "qelkey.h"
#include "qt_log_capture.h"

// With a null key, encode and decode leave the output as passed and log one line each. Copying
// from a null raw pointer gives a null key and logs nothing, so exactly two lines appear.
TEST(DataKey, WithoutAKeyLogsAndLeavesTheOutputAlone)
{
    QtLogCapture log;
    QelKey key;
    QByteArray out("as passed");
    key.encode(QByteArray("x"), out);
    EXPECT_EQ(out, QByteArray("as passed"));
    key.decode(QByteArray(16, 'x'), out);
    EXPECT_EQ(out, QByteArray("as passed"));
    QelKey copyOfNothing(static_cast<qel_enc_key *>(nullptr));
    EXPECT_TRUE(copyOfNothing.isNull());
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("Encoding error, key is null"),
                                      QStringLiteral("Encoding error, key is null")}));
}

// The text constructor and the bytes constructor with an empty seed give the same ciphertext, and
// the 7-byte payload fills one 16-byte block. A copy of a key from the C API keeps decoding after
// the raw key is deleted.
TEST(DataKey, ConstructorsMakeKeysThatAgree)
{
    const QString text = QStringLiteral("seed text");
    QelKey fromText(QEL_ENC_KEY_TYPE_IAES, text);
    QelKey fromBytes(QEL_ENC_KEY_TYPE_IAES, text.toLocal8Bit(), QByteArray());
    ASSERT_FALSE(fromText.isNull());

    QByteArray a, b;
    fromText.encode(QByteArray("payload"), a);
    fromBytes.encode(QByteArray("payload"), b);
    EXPECT_EQ(a.size(), 16);
    EXPECT_EQ(a, b);

    qel_enc_key *raw = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_IAES, "seed text", 9, nullptr, 0, 32);
    ASSERT_NE(raw, nullptr);
    QelKey copy(raw);
    qel_enc_key_delete(raw);
    QByteArray plain;
    copy.decode(a, plain);
    // The decoded output keeps the block padding, so only the first 7 bytes are compared.
    EXPECT_EQ(plain.left(7), QByteArray("payload"));

    QelKey seeded(QEL_ENC_KEY_TYPE_IAES, text.toLocal8Bit(), QByteArray("other seed"));
    QByteArray c;
    seeded.encode(QByteArray("payload"), c);
    EXPECT_EQ(c.size(), 16);
}

// An input of exactly c_bufferSize is refused and the output left empty. One byte less encodes to
// exactly c_bufferSize once padded.
TEST(DataKey, RefusesOutputBeyondTheWorkingBuffer)
{
    QelKey key(QEL_ENC_KEY_TYPE_IAES, QStringLiteral("k"));
    QByteArray out("before");
    key.encode(QByteArray(static_cast<int>(QelKey::c_bufferSize), 'a'), out);
    EXPECT_TRUE(out.isEmpty()) << "the operation refused, so nothing was written";
    key.encode(QByteArray(static_cast<int>(QelKey::c_bufferSize) - 1, 'a'), out);
    EXPECT_EQ(out.size(), static_cast<int>(QelKey::c_bufferSize));
}

// Four threads share one key, each encoding and decoding its own plaintext length 50 times. Each
// thread counts failures in its own slot, so no counter is shared.
TEST(DataKey, SharedBuffersServeSeveralThreads)
{
    QelKey key(QEL_ENC_KEY_TYPE_IAES, QStringLiteral("threads"));
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&key, &failures, t] {
            const QByteArray plain = QByteArray::number(t).repeated(1000 + t);
            for (int i = 0; i < 50; ++i) {
                QByteArray cipher, back;
                key.encode(plain, cipher);
                key.decode(cipher, back);
                if (back.left(plain.size()) != plain)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
