// SIG_FALCON on the key object: settings, seeded keys against the answer files, signing
// and verification in every format, the serialised forms and readers fed bad buffers.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "qel_enc_falcon.h"
#include "qel_enc_key.h"
#include "qel_falcon.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Restores the module settings after each test.
class FalconKey : public ::testing::Test
{
protected:
    // The degree, kind and type are module-wide settings. Restoring them here keeps one test's
    // changes out of the next test.
    void TearDown() override
    {
        qel_enc_sig_falcon_set_degree(FALCON_DEGREE_512);
        qel_enc_sig_falcon_set_kind(FALCON_KIND_COMPRESSED);
        qel_enc_sig_falcon_set_type(FALCON_TYPE_DYNAMIC);
    }
};

struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;

KeyPtr generate(const Bytes &seed)
{
    // An empty seed is passed as a null pointer with size 0, which gives a different key on each
    // call (see the end of the seeded-keys test).
    return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_FALCON, nullptr, 0,
                                           seed.empty() ? nullptr : seed.data(), seed.size(), 0));
}

// These casts rely on the registry storing a falcon_private_key_t in priv_key_data and a
// falcon_public_key_t in pub_key_data.
const falcon_private_key_t *priv(const KeyPtr &k) { return (const falcon_private_key_t *)k->priv_key_data; }
const falcon_public_key_t *pub(const KeyPtr &k) { return (const falcon_public_key_t *)k->pub_key_data; }

// Runs a writer that reports its length through a size_t and takes its buffer.
Bytes written(const std::function<uint8_t *(size_t *)> &write)
{
    size_t n = 0;
    uint8_t *buf = write(&n);
    // A null result gives an empty vector without n being used.
    Bytes b(buf, buf + (buf ? n : 0));
    free(buf);
    return b;
}

// Owns sig_data and frees it on destruction. Copy construction is deleted so the buffer is freed
// only once.
struct Signature {
    falcon_signature_t sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    ~Signature() { free(sig.sig_data); }
};

void putLe(Bytes &b, size_t at, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

} // namespace

TEST_F(FalconKey, SettingsRefuseValuesOutsideTheirRangesAndKeepTheOldOnes)
{
    SdkLogCapture log;
    // Degree 11, kind 4, kind 0 and type 2 are each refused with one log line. The defaults left
    // by TearDown stay in force, so the key below is degree 9, kind 1 and type 0.
    qel_enc_sig_falcon_set_degree(11);
    qel_enc_sig_falcon_set_kind(4);
    qel_enc_sig_falcon_set_kind(0);
    qel_enc_sig_falcon_set_type(2);
    EXPECT_EQ(log.count("Wrong falcon degree"), 1u);
    EXPECT_EQ(log.count("Wrong falcon kind"), 2u);
    EXPECT_EQ(log.count("Wrong falcon type"), 1u);
    KeyPtr k = generate(Bytes(48, 1));
    ASSERT_TRUE(k && priv(k) && pub(k));
    EXPECT_EQ(priv(k)->degree, 9u);
    EXPECT_EQ(priv(k)->kind, 1u);
    EXPECT_EQ(priv(k)->type, 0u);
    EXPECT_EQ(k->priv_key_data_size, sizeof(falcon_private_key_t));
    EXPECT_EQ(k->pub_key_data_size, sizeof(falcon_public_key_t));
    // Each serialised key is its raw bytes behind a 20-byte header: 8 bytes of total length, then
    // the degree, kind and type at offsets 8, 12 and 16.
    EXPECT_EQ(qel_enc_ser_priv_key_size(k.get()), 1281u + 20);
    EXPECT_EQ(qel_enc_ser_pub_key_size(k.get()), 897u + 20);
    EXPECT_EQ(priv(k)->data[0], 0x59);
    EXPECT_EQ(pub(k)->data[0], 0x09);
}

// The seed goes to the key stream as it is, so the answer files' key seeds give their keys.
TEST_F(FalconKey, SeededKeysAreRepeatableAndMatchTheAnswerFiles)
{
    struct {
        uint32_t degree;
        const char *file;
    } files[] = {{9, "falcon512_PQCsignKAT_1281.first2.rsp"}, {10, "falcon1024_PQCsignKAT_2305.first2.rsp"}};
    for (const auto &f : files) {
        // The degree must be set before the keys are generated. TearDown puts it back to 512.
        qel_enc_sig_falcon_set_degree(f.degree);
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/falcon-r3/" + f.file);
        ASSERT_FALSE(rsp.entries.empty()) << f.file;
        const kat::Entry &e = rsp.entries[0];
        // The key seed is the first 48 bytes of a Drbg seeded with the entry's seed. Generating
        // twice from it must give the same secret key.
        Bytes seed = kat::Drbg(kat::unhex(e.at("seed")).data()).bytes(48);
        KeyPtr a = generate(seed), b = generate(seed);
        ASSERT_TRUE(a && priv(a) && pub(a) && b && priv(b)) << f.file;
        size_t skn = FALCON_PRIVKEY_SIZE(f.degree), pkn = FALCON_PUBKEY_SIZE(f.degree);
        EXPECT_EQ(kat::hex(priv(a)->data, skn), e.at("sk")) << f.file;
        EXPECT_EQ(kat::hex(pub(a)->data, pkn), e.at("pk")) << f.file;
        EXPECT_EQ(0, memcmp(priv(a)->data, priv(b)->data, skn));
        // the file's signature, framed as a compressed signature of this key type, verifies
        Bytes sm = kat::unhex(e.at("sm")), msg = kat::unhex(e.at("msg"));
        // Built from the file's sm: a new first byte of 0x30 plus the degree (0x39 for degree 9),
        // then sm bytes 2 to 41, then everything after the message and the one byte that follows
        // it.
        Bytes framed = {(uint8_t)(0x30 + f.degree)};
        framed.insert(framed.end(), sm.begin() + 2, sm.begin() + 42);
        framed.insert(framed.end(), sm.begin() + 43 + (long)msg.size(), sm.end());
        // Non-owning structure over framed. The field order is kind, degree, type, sig_len and
        // sig_data.
        falcon_signature_t kat_sig{FALCON_KIND_COMPRESSED, f.degree, FALCON_TYPE_DYNAMIC, framed.size(), framed.data()};
        EXPECT_EQ(a->sign_verify(a.get(), msg.data(), msg.size(), &kat_sig, sizeof(kat_sig)), 0) << f.file;
        msg[0] ^= 1;
        EXPECT_EQ(a->sign_verify(a.get(), msg.data(), msg.size(), &kat_sig, sizeof(kat_sig)), FALCON_ERR_BADSIG);
        Bytes pk = written([&](size_t *sz) { return qel_enc_key_serialize_pub_key(a.get(), sz); });
        ASSERT_EQ(pk.size(), pkn + 20);
        // Bytes 8 and 12 of the serialised public key hold the degree and the kind, which is
        // compressed here.
        EXPECT_EQ(pk[8], f.degree);
        EXPECT_EQ(pk[12], 1);
    }
    // without a seed two keys differ
    KeyPtr c = generate({}), d = generate({});
    ASSERT_TRUE(c && priv(c) && d && priv(d));
    // 1281 is the secret-key length for degree 9, the default restored by TearDown.
    EXPECT_NE(0, memcmp(priv(c)->data, priv(d)->data, 1281));
}

// Every degree and format: sign, serialise, parse back, verify; lengths as each format fixes.
TEST_F(FalconKey, SignaturesOfEveryFormatRoundTripAndABitFlipFails)
{
    const Bytes msg(32, 0x5A);
    for (uint32_t degree : {9u, 10u}) {
        for (uint32_t kind : {1u, 2u, 3u}) {
            qel_enc_sig_falcon_set_degree(degree);
            qel_enc_sig_falcon_set_kind(kind);
            std::string where = "degree " + std::to_string(degree) + " kind " + std::to_string(kind);
            // Each degree and kind pair gets its own two-byte seed.
            KeyPtr k = generate(Bytes{(uint8_t)degree, (uint8_t)kind});
            ASSERT_TRUE(k && priv(k)) << where;
            Signature s;
            ASSERT_EQ(k->sign_get(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0) << where;
            EXPECT_EQ(s.sig.degree, degree);
            EXPECT_EQ(s.sig.kind, kind);
            // Compressed signatures only have a maximum length. The padded and constant-time
            // formats must have exactly their fixed sizes.
            size_t expect = kind == 2 ? FALCON_SIG_PADDED_SIZE(degree) : FALCON_SIG_CT_SIZE(degree);
            if (kind == 1)
                EXPECT_LE(s.sig.sig_len, FALCON_SIG_COMPRESSED_MAXSIZE(degree)) << where;
            else
                EXPECT_EQ(s.sig.sig_len, expect) << where;

            Bytes ser = written(
                [&](size_t *sz) { return qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_FALCON, &s.sig, sz); });
            // A serialised signature is sig_len bytes behind a 28-byte header. Its sig_len field
            // sits at offset 20.
            ASSERT_EQ(ser.size(), s.sig.sig_len + 28) << where;
            size_t parsed_size = ser.size();
            auto *back = (falcon_signature_t *)qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_FALCON, ser.data(),
                                                                            &parsed_size);
            ASSERT_NE(back, nullptr) << where;
            EXPECT_EQ(k->sign_verify(k.get(), msg.data(), msg.size(), back, sizeof(*back)), 0) << where;
            // Flips one bit in the middle of the parsed signature, which must then fail
            // verification.
            back->sig_data[back->sig_len / 2] ^= 0x04;
            EXPECT_NE(k->sign_verify(k.get(), msg.data(), msg.size(), back, sizeof(*back)), 0) << where;
            qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_FALCON, back); // frees the structure too

            Bytes other = msg;
            other[31] ^= 1;
            // The original s.sig is still intact here, and a changed message gives
            // FALCON_ERR_BADSIG.
            EXPECT_EQ(k->sign_verify(k.get(), other.data(), other.size(), &s.sig, sizeof(s.sig)), FALCON_ERR_BADSIG)
                << where;
        }
    }
}

TEST_F(FalconKey, SignAndVerifyCodesForMismatchedInputs)
{
    const Bytes msg(32, 3);
    KeyPtr k = generate(Bytes(48, 2));
    ASSERT_TRUE(k && priv(k));
    Signature s;
    SdkLogCapture log;
    // A structure size one byte short makes sign_get return -10 and log a message. The correct
    // size then signs.
    EXPECT_EQ(k->sign_get(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig) - 1), -10);
    EXPECT_TRUE(log.contains("Invalid falcon signature size"));
    ASSERT_EQ(k->sign_get(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    // Clearing the log lets the check after the loop cover only the verification cases.
    log.clear();

    struct Case {
        const char *what;
        std::function<void(falcon_signature_t &)> change;
        size_t size_delta;
    } cases[] = {
        {"structure one byte short", [](falcon_signature_t &) {}, 1},
        {"type differs", [](falcon_signature_t &g) { g.type = 1; }, 0},
        {"kind differs", [](falcon_signature_t &g) { g.kind = 2; }, 0},
        {"degree differs", [](falcon_signature_t &g) { g.degree = 10; }, 0},
    };
    for (const Case &c : cases) {
        // Each case changes only a copy of a good signature. A short structure size or a type,
        // kind or degree different from the key's gives -1.
        falcon_signature_t copy = s.sig;
        c.change(copy);
        EXPECT_EQ(k->sign_verify(k.get(), msg.data(), msg.size(), &copy, sizeof(copy) - c.size_delta), -1) << c.what;
    }
    EXPECT_TRUE(log.lines().empty()) << "mismatches are silent";

    // a key without its private part, and one whose structure size is not ours
    qel_enc_key *bare = qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_FALCON);
    ASSERT_NE(bare, nullptr);
    Signature s2;
    // A key made without generation has no key parts. Both signing and verification return -11 and
    // log "Invalid falcon key" once each.
    EXPECT_EQ(bare->sign_get(bare, msg.data(), msg.size(), &s2.sig, sizeof(s2.sig)), -11);
    EXPECT_EQ(bare->sign_verify(bare, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), -11);
    EXPECT_EQ(log.count("Invalid falcon key"), 2u);
    qel_enc_key_delete(bare);
}

// Type 1 keys size their work area for a signer they do not have: they sign nothing.
TEST_F(FalconKey, TypeOneKeysAreMadeButDoNotSign)
{
    // Key generation succeeds for the tree type, but sign_get returns FALCON_ERR_SIZE and logs a
    // message.
    qel_enc_sig_falcon_set_type(FALCON_TYPE_TREE);
    KeyPtr k = generate(Bytes(48, 3));
    ASSERT_TRUE(k && priv(k));
    EXPECT_EQ(priv(k)->type, 1u);
    const Bytes msg(32, 4);
    Signature s;
    SdkLogCapture log;
    EXPECT_EQ(k->sign_get(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig)), FALCON_ERR_SIZE);
    EXPECT_TRUE(log.contains("Failed to sign message"));
}

TEST_F(FalconKey, KeyFormsRoundTripThroughTheRegistry)
{
    KeyPtr k = generate(Bytes(48, 5));
    ASSERT_TRUE(k && priv(k));
    size_t n = 0;
    Bytes sk = written([&](size_t *sz) { return qel_enc_key_serialize_priv_key(k.get(), sz); });
    Bytes pk = written([&](size_t *sz) { return qel_enc_key_serialize_pub_key(k.get(), sz); });
    // 1301 = 1281 + 20 and 917 = 897 + 20, the key bytes of degree 9 behind their 20-byte header.
    EXPECT_EQ(sk.size(), 1301u);
    EXPECT_EQ(pk.size(), 917u);
    qel_enc_key *copy = qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_FALCON);
    // A key rebuilt from both serialised parts must sign so that the original key verifies.
    ASSERT_EQ(qel_enc_key_deserialize_priv_key(copy, sk.data(), sk.size()), 0);
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(copy, pk.data(), pk.size()), 0);
    const Bytes msg(32, 6);
    Signature s;
    ASSERT_EQ(copy->sign_get(copy, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    EXPECT_EQ(k->sign_verify(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    qel_enc_key_delete(copy);

    qel_enc_key *whole = qel_enc_key_dup(k.get());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->sign_verify(whole, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    qel_enc_key_delete(whole);

    SdkLogCapture log;
    // The writers refuse null with a sanity error and set the count to 0. For null input, the
    // deser size functions return the structure sizes, not 0. The three deleters add three more
    // sanity errors, for a total of 5.
    EXPECT_EQ(qel_enc_sig_falcon_write_private_key(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(qel_enc_sig_falcon_write_signature(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.count("Sanity check error"), 2u);
    EXPECT_EQ(qel_enc_sig_falcon_ser_public_key_size(nullptr), 0u);
    EXPECT_EQ(qel_enc_sig_falcon_deser_signature_size(nullptr), sizeof(falcon_signature_t));
    EXPECT_EQ(qel_enc_sig_falcon_deser_public_key_size(nullptr), sizeof(falcon_public_key_t));
    EXPECT_EQ(qel_enc_sig_falcon_deser_private_key_size(nullptr), sizeof(falcon_private_key_t));
    falcon_public_key_delete(nullptr);
    falcon_private_key_delete(nullptr);
    falcon_signature_delete(nullptr);
    EXPECT_EQ(log.count("Sanity check error"), 5u);
}

// Readers get outside bytes: every malformed form gives NULL with its message.
TEST_F(FalconKey, ReadersRefuseFormsThatDisagreeWithTheirBytes)
{
    KeyPtr k = generate(Bytes(48, 7));
    ASSERT_TRUE(k && priv(k));
    const Bytes msg(32, 8);
    Signature s;
    ASSERT_EQ(k->sign_get(k.get(), msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    // The module writers are called directly on the key parts and on the signature, not through
    // the registry.
    const Bytes sk = written([&](size_t *sz) { return qel_enc_sig_falcon_write_private_key(k->priv_key_data, sz); });
    const Bytes pk = written([&](size_t *sz) { return qel_enc_sig_falcon_write_public_key(k->pub_key_data, sz); });
    const Bytes sig = written([&](size_t *sz) { return qel_enc_sig_falcon_write_signature(&s.sig, sz); });

    using Reader = void *(*)(const uint8_t *, size_t);
    auto with = [](Bytes b, const std::function<void(Bytes &)> &f) {
        f(b);
        return b;
    };
    // Shortens the buffer to size and writes size into the 8-byte total at offset 0, so only the
    // part being tested disagrees.
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        putLe(b, 0, size, 8);
        return b;
    };
    struct Case {
        const char *what;
        Reader read;
        Bytes buf;
        const char *message;
    } cases[] = {
        {"private, 19 bytes", qel_enc_sig_falcon_read_private_key, Bytes(sk.begin(), sk.begin() + 19),
         "Sanity check error"},
        {"private, header only", qel_enc_sig_falcon_read_private_key, cut(sk, 20), "Memory allocation error"},
        {"private, total one more", qel_enc_sig_falcon_read_private_key,
         with(sk, [](Bytes &b) { putLe(b, 0, b.size() + 1, 8); }), "err code -1"},
        {"private, total upper half set", qel_enc_sig_falcon_read_private_key, with(sk, [](Bytes &b) { b[4] = 1; }),
         "err code -1"},
        {"private, degree 8", qel_enc_sig_falcon_read_private_key, with(sk, [](Bytes &b) { b[8] = 8; }),
         "Degree 8 is not supported"},
        {"private, kind 4", qel_enc_sig_falcon_read_private_key, with(sk, [](Bytes &b) { b[12] = 4; }), "err code -3"},
        {"private, type 2", qel_enc_sig_falcon_read_private_key, with(sk, [](Bytes &b) { b[16] = 2; }), "err code -4"},
        {"private, one key byte short", qel_enc_sig_falcon_read_private_key, cut(sk, sk.size() - 1),
         "::read_private_key() l_skey_len 1280 is not equal to expected size 1281"},
        {"private, degree 10 with 512's bytes", qel_enc_sig_falcon_read_private_key,
         with(sk, [](Bytes &b) { b[8] = 10; }), "l_skey_len 1281 is not equal to expected size 2305"},
        {"public, 19 bytes", qel_enc_sig_falcon_read_public_key, Bytes(pk.begin(), pk.begin() + 19),
         "Sanity check error"},
        {"public, one byte more", qel_enc_sig_falcon_read_public_key,
         cut(with(pk, [](Bytes &b) { b.push_back(0); }), pk.size() + 1),
         "::read_public_key() l_pkey_len 898 is not equal to expected size 897"},
        {"public, kind 0", qel_enc_sig_falcon_read_public_key, with(pk, [](Bytes &b) { b[12] = 0; }),
         "::read_public_key() deserialise public key, err code -3"},
        {"signature, 27 bytes", qel_enc_sig_falcon_read_signature, Bytes(sig.begin(), sig.begin() + 27),
         "Sanity check error"},
        {"signature, header only", qel_enc_sig_falcon_read_signature, cut(sig, 28), "Memory allocation error"},
        {"signature, total one more", qel_enc_sig_falcon_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 0, b.size() + 1, 8); }), "is not equal to sign size"},
        {"signature, sig_len past the end", qel_enc_sig_falcon_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 20, b.size() - 27, 8); }), "disagrees with"},
        {"signature, sig_len short of the end", qel_enc_sig_falcon_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 20, b.size() - 29, 8); }), "disagrees with"},
        {"signature, huge sig_len", qel_enc_sig_falcon_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 20, ~0ULL, 8); }), "disagrees with"},
        {"signature, degree 11", qel_enc_sig_falcon_read_signature, with(sig, [](Bytes &b) { b[8] = 11; }),
         "Error deserialise signature, err code -2"},
    };
    // Every case must be refused, with its message in a log captured for that case alone.
    for (const Case &c : cases) {
        SdkLogCapture log;
        EXPECT_EQ(c.read(c.buf.data(), c.buf.size()), nullptr) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what;
    }
    SdkLogCapture log;
    // A null buffer is refused even with a nonzero length.
    EXPECT_EQ(qel_enc_sig_falcon_read_signature(nullptr, 100), nullptr);
    EXPECT_TRUE(log.contains("Sanity check error"));
    // the total-length message keeps its own spacing
    log.clear();
    Bytes bad = with(sig, [](Bytes &b) { putLe(b, 0, b.size() + 1, 8); });
    EXPECT_EQ(qel_enc_sig_falcon_read_signature(bad.data(), bad.size()), nullptr);
    EXPECT_TRUE(log.contains("Buflen  " + std::to_string(bad.size() + 1) + " is not equal to sign size ( " +
                             std::to_string(bad.size()) + ")"));
}

namespace {

// Key generation, signing and verification of Falcon-1024 on a thread whose stack is
// smaller than the signer's work area alone (79,879 bytes).
void *signOnSmallStack(void *a_rc)
{
    // rc is -100 when generation fails. Verification runs only after a successful signature, so
    // any nonzero rc comes from the first step that failed.
    int *rc = static_cast<int *>(a_rc);
    qel_enc_key *k = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_FALCON, nullptr, 0, "stack", 5, 0);
    falcon_signature_t sig{};
    const uint8_t msg[32] = {9};
    *rc = k && k->priv_key_data ? k->sign_get(k, msg, sizeof msg, &sig, sizeof sig) : -100;
    if (*rc == 0)
        *rc = k->sign_verify(k, msg, sizeof msg, &sig, sizeof sig);
    // sig lives on the stack, so only its signature data is released before the key is deleted.
    falcon_signature_delete(&sig);
    qel_enc_key_delete(k);
    return nullptr;
}

} // namespace

TEST_F(FalconKey, WorksOnAThreadWithA64KiBStack)
{
    // The degree is set on the test thread, and the worker reads the same module-wide setting.
    // TearDown restores 512 afterwards.
    qel_enc_sig_falcon_set_degree(FALCON_DEGREE_1024);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    // rc starts at -1, so a worker that never writes it fails the check. It is read only after the
    // join.
    int rc = -1;
    ASSERT_EQ(pthread_create(&thread, &attr, signOnSmallStack, &rc), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(rc, 0);
}
