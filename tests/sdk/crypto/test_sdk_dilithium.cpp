// SIG_DILITHIUM: the four first-round sets against the published answers, verification
// codes, and readers fed malformed buffers.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_key.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the two key buffers that dilithium_crypto_sign_keypair fills in and frees them when it is
// destroyed. Both structures start value-initialised, so their data pointers are null and
// destroying an unused pair frees nothing. Copy construction is deleted so that two objects never
// free the same buffers.
struct KeyPair {
    dilithium_public_key_t pub{};
    dilithium_private_key_t priv{};
    KeyPair() = default;
    KeyPair(const KeyPair &) = delete;
    ~KeyPair()
    {
        free(pub.data);
        free(priv.data);
    }
};

// Owns sig_data in the same way KeyPair owns the key buffers. bytes() copies exactly sig_len bytes
// out, so the copy stays valid after the Signature is destroyed.
struct Signature {
    dilithium_signature_t sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    ~Signature() { free(sig.sig_data); }
    Bytes bytes() const { return Bytes(sig.sig_data, sig.sig_data + sig.sig_len); }
};

// One answer file per set: the kind to generate, the stem of the .rsp file name, and the hex
// SHA-256 that signFileSha256 must give for all 100 entries of that file.
struct SetFile {
    uint32_t kind;
    const char *file;
    const char *digest; // whole 100-entry file
};

const SetFile kSets[] = {
    {DILITHIUM_KIND_WEAK, "PQCsignKAT_2096", "c27d88705884791aae248bf9493bc927095f61fe07239cd17b555195d17e2bb2"},
    {DILITHIUM_KIND_MEDIUM, "PQCsignKAT_2800", "3e73a90d14ed285c9eb217d7edc985e9ce2191cf8b1b347999f1007f6e511b73"},
    {DILITHIUM_KIND_RECOMMENDED, "PQCsignKAT_3504", "1e8231dc7b5dfabe391c269ed4b04e25e1b7d63ebdfaab4dc6d36819ccb2f397"},
    {DILITHIUM_KIND_VERY_HIGH, "PQCsignKAT_3856", "ef5c94d46e194fedb680d97fa31413f1f96ae5e12029c80d75c32c2f5ca3e52b"},
};

// Produces one answer-file entry: a key pair, then a signature over msg. No seed is passed
// (nullptr, 0), so key generation draws on the active random source; the known-answer test pins
// that source with ScopedRandomSource. If generation or signing fails, the result is an empty
// SignOutput, so the comparisons fail instead of reading unset buffers.
kat::SignOutput runEntry(uint32_t kind, const Bytes &msg)
{
    dilithium_param_t p;
    // The return value is ignored because every kind passed in comes from kSets and is valid.
    dilithium_params_init(&p, kind);
    KeyPair kp;
    Signature s;
    kat::SignOutput out;
    if (dilithium_crypto_sign_keypair(&kp.pub, &kp.priv, kind, nullptr, 0) ||
        dilithium_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv))
        return out;
    // The key lengths come from the parameter table, not from the key structures, which carry only
    // a kind and a data pointer.
    out.pk.assign(kp.pub.data, kp.pub.data + p.public_key_bytes);
    out.sk.assign(kp.priv.data, kp.priv.data + p.secret_key_bytes);
    out.sm = s.bytes();
    return out;
}

TEST(Dilithium, KnownAnswersMatchByteForByteAndOpen)
{
    // Each set is read from a file that holds only its first two entries. The whole 100-entry
    // files are left to the digest test, which can be skipped.
    for (const SetFile &set : kSets) {
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/dilithium-r1/" + set.file + ".first2.rsp");
        ASSERT_EQ(rsp.entries.size(), 2u) << set.file;
        for (const kat::Entry &e : rsp.entries) {
            SCOPED_TRACE(std::string(set.file) + " count " + e.at("count"));
            Bytes msg = kat::unhex(e.at("msg"));
            kat::SignOutput out;
            {
                // The block limits the seeded source to runEntry, so the verification below runs
                // without it.
                kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
                out = runEntry(set.kind, msg);
            }
            EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
            EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
            // smlen is stored in the file as decimal text, so the length is compared as a string.
            EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
            EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

            // Non-owning structures built over the vectors' buffers. The field order is kind and
            // data for the public key, and kind, sig_data and sig_len for the signature. Nothing
            // here needs freeing.
            dilithium_public_key_t pub{set.kind, out.pk.data()};
            dilithium_signature_t sig{set.kind, out.sm.data(), out.sm.size()};
            EXPECT_EQ(dilithium_crypto_sign_open(msg.data(), msg.size(), &sig, &pub), 0);
        }
    }
}

TEST(Dilithium, WholeAnswerFilesMatchTheirDigests)
{
    // fullRunsAffordable decides whether the 100-entry runs take place; otherwise the test is
    // skipped, not failed.
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised native build without sanitizers";
    for (const SetFile &set : kSets)
        EXPECT_EQ(kat::signFileSha256("Dilithium", 100, [&](const Bytes &msg) { return runEntry(set.kind, msg); }),
                  set.digest)
            << set.file;
}

// Generation, signing and verification of every set on one thread with a 64 KiB stack:
// the work areas keep to a few polynomials on the stack (threads of the SDK may be small).
void *allSetsOnSmallStack(void *a_failures)
{
    // Counts one failure per set at which any step fails. The || chain short-circuits, so a failed
    // step skips the rest of that set. The message is 5 followed by 31 zero bytes, and the seed is
    // the five letters of "stack" without a terminator.
    int *failures = static_cast<int *>(a_failures);
    const uint8_t msg[32] = {5};
    for (uint32_t kind = 0; kind < DILITHIUM_KIND_COUNT; kind++) {
        KeyPair kp;
        Signature s;
        if (dilithium_crypto_sign_keypair(&kp.pub, &kp.priv, kind, "stack", 5) ||
            dilithium_crypto_sign(&s.sig, msg, sizeof(msg), &kp.priv) ||
            dilithium_crypto_sign_open(msg, sizeof(msg), &s.sig, &kp.pub))
            ++*failures;
    }
    return nullptr;
}

TEST(Dilithium, EverySetWorksOnAThreadWithA64KiBStack)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack size must be accepted; otherwise the thread would run with a default stack and the
    // test would prove nothing.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    int failures = 0;
    ASSERT_EQ(pthread_create(&thread, &attr, allSetsOnSmallStack, &failures), 0);
    // failures is read only after the join, so the worker's writes are complete by the time it is
    // checked.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(failures, 0);
}

TEST(Dilithium, ParameterTableAndSeededGeneration)
{
    dilithium_param_t p;
    // Kind 4 is one past the last set. It returns 0 and leaves public_key_bytes at 0. A null
    // output pointer also returns 0, even for a valid kind. Kind 1 returns 1 and fills k = 4 and
    // signature_bytes = 2044.
    EXPECT_EQ(dilithium_params_init(&p, 4), 0);
    EXPECT_EQ(p.public_key_bytes, 0u);
    EXPECT_EQ(dilithium_params_init(nullptr, 1), 0);
    ASSERT_EQ(dilithium_params_init(&p, 1), 1);
    EXPECT_EQ(p.k, 4u);
    EXPECT_EQ(p.signature_bytes, 2044u);

    // Serialised key sizes of every set: 12 bytes of header and the set's key bytes.
    const uint32_t pk_bytes[] = {896, 1184, 1472, 1760}, sk_bytes[] = {2096, 2800, 3504, 3856};
    // Only the kind is needed for these sizes, so data is left null. For kind 1 the results are 12
    // + 1184 = 1196 and 12 + 2800 = 2812.
    for (uint32_t kind = 0; kind < DILITHIUM_KIND_COUNT; kind++) {
        dilithium_public_key_t pub{kind, nullptr};
        dilithium_private_key_t priv{kind, nullptr};
        EXPECT_EQ(qel_enc_sig_dilithium_ser_public_key_size(&pub), 12u + pk_bytes[kind]) << kind;
        EXPECT_EQ(qel_enc_sig_dilithium_ser_private_key_size(&priv), 12u + sk_bytes[kind]) << kind;
    }

    KeyPair a, b, c;
    const char seed[] = "same seed";
    // sizeof(seed) counts the terminating NUL. a and b use the same 10 bytes and must give the
    // same secret key. c uses 9 bytes and must give a different public key, so every byte of the
    // given length matters. p still holds the kind-1 table from above, which supplies the lengths
    // compared.
    ASSERT_EQ(dilithium_crypto_sign_keypair(&a.pub, &a.priv, 1, seed, sizeof(seed)), 0);
    ASSERT_EQ(dilithium_crypto_sign_keypair(&b.pub, &b.priv, 1, seed, sizeof(seed)), 0);
    ASSERT_EQ(dilithium_crypto_sign_keypair(&c.pub, &c.priv, 1, seed, sizeof(seed) - 1), 0);
    EXPECT_EQ(0, memcmp(a.priv.data, b.priv.data, p.secret_key_bytes));
    EXPECT_NE(0, memcmp(a.pub.data, c.pub.data, p.public_key_bytes));
    // An unknown kind makes generation return -1.
    EXPECT_EQ(dilithium_crypto_sign_keypair(&c.pub, &c.priv, 4, seed, sizeof(seed)), -1);
}

// A medium-set pair from a seed and its signature over msg.
void signedMedium(KeyPair &kp, Signature &s, const std::string &seed, const Bytes &msg)
{
    // An ASSERT in a void helper only returns from the helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    ASSERT_EQ(dilithium_crypto_sign_keypair(&kp.pub, &kp.priv, DILITHIUM_KIND_MEDIUM, seed.data(), seed.size()), 0);
    ASSERT_EQ(dilithium_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv), 0);
}

// Every way the opener can refuse, with the code it gives.
TEST(Dilithium, OpenGivesTheCodeOfEachFault)
{
    KeyPair kp;
    Signature s;
    const Bytes msg(32, 0x42);
    ASSERT_NO_FATAL_FAILURE(signedMedium(kp, s, "open codes", msg));
    // For the medium set, 2076 = 2044 signature bytes + 32 message bytes.
    ASSERT_EQ(s.sig.sig_len, 2076u);
    const Bytes good = s.bytes();
    // Offsets into the signature: z_end = 3 × 640 = 1920, h_end = 1920 + 80 + 4 = 2004, and c_end
    // = 2004 + 40 = 2044, which equals signature_bytes for this set.
    const size_t z_end = 3 * 640, h_end = z_end + 80 + 4, c_end = h_end + 40;

    // Each case changes copies of the signature bytes, the message, the signature structure or the
    // public key, then names the code dilithium_crypto_sign_open must return.
    struct Case {
        const char *what;
        std::function<void(Bytes &sig, Bytes &m, dilithium_signature_t &st, dilithium_public_key_t &pub)> spoil;
        int code;
    } cases[] = {
        {"untouched", [](Bytes &, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) {}, 0},
        {"other message", [](Bytes &, Bytes &m, dilithium_signature_t &, dilithium_public_key_t &) { m[5] ^= 1; }, -7},
        {"kinds differ", [](Bytes &, Bytes &, dilithium_signature_t &st, dilithium_public_key_t &) { st.kind = 2; },
         -1},
        {"unknown kind",
         [](Bytes &, Bytes &, dilithium_signature_t &st, dilithium_public_key_t &pub) { st.kind = pub.kind = 9; }, -2},
        {"shorter than a signature",
         [](Bytes &, Bytes &m, dilithium_signature_t &st, dilithium_public_key_t &) {
             // 2043 is one byte below signature_bytes, giving -3. The message is also emptied so
             // that only the length fault is present.
             st.sig_len = 2043;
             m.clear();
         },
         -3},
        {"31-byte message", [](Bytes &, Bytes &m, dilithium_signature_t &, dilithium_public_key_t &) { m.pop_back(); },
         -4},
        {"hint count above omega",
         [&](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) { sig[z_end + 80] = 81; }, -5},
        {"sign word bit 60",
         [&](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) { sig[c_end - 1] |= 0x10; }, -5},
        {"z out of range",
         [](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) {
             // These three writes set the low 20 bits of the start of z to ones. That puts the
             // first packed z value beyond what the opener accepts, giving -6 and not a mismatch.
             sig[0] = 0xff;
             sig[1] = 0xff;
             sig[2] |= 0x0f;
         },
         -6},
        {"flipped challenge bit",
         [&](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) { sig[h_end + 3] ^= 0x01; }, -7},
        {"every challenge position set",
         [&](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) {
             // All 32 bytes after h_end are set. This is still parsed and only fails the final
             // comparison (-7), unlike the range checks that give -5 and -6.
             memset(sig.data() + h_end, 0xff, 32);
         },
         -7},
        {"flipped z bit",
         [](Bytes &sig, Bytes &, dilithium_signature_t &, dilithium_public_key_t &) { sig[700] ^= 0x04; }, -7},
    };
    // st starts as kind 1 with no data and length 0. sig_data is set after the spoil runs. sig_len
    // takes the full size only if the spoil left it at 0, so the 2043 of the short case survives.
    // For the message-length cases, 2076 − 2044 = 32 must equal the message length: 31 gives -4.
    for (const Case &c : cases) {
        Bytes sig = good, m = msg;
        dilithium_public_key_t pub = kp.pub;
        dilithium_signature_t st{1, nullptr, 0};
        c.spoil(sig, m, st, pub);
        st.sig_data = sig.data();
        if (!st.sig_len)
            st.sig_len = sig.size();
        EXPECT_EQ(dilithium_crypto_sign_open(m.data(), m.size(), &st, &pub), c.code) << c.what;
    }
}

void putLe(Bytes &b, size_t off, uint64_t v, size_t width)
{
    // Writes width bytes of v least significant first; the caller keeps off + width within the
    // vector. For example, v = 0x0102 with width 4 writes 02 01 00 00.
    for (size_t i = 0; i < width; i++)
        b[off + i] = (uint8_t)(v >> (8 * i));
}

TEST(Dilithium, WritersAndReadersRoundTripInTheirSizes)
{
    KeyPair kp;
    Signature s;
    const Bytes msg(32, 7);
    ASSERT_NO_FATAL_FAILURE(signedMedium(kp, s, "forms", msg));

    // The counts start at 1 so the checks show the writers overwrite them.
    size_t n_priv = 1, n_pub = 1, n_sig = 1;
    uint8_t *priv = qel_enc_sig_dilithium_write_private_key(&kp.priv, &n_priv);
    uint8_t *pub = qel_enc_sig_dilithium_write_public_key(&kp.pub, &n_pub);
    uint8_t *sig = qel_enc_sig_dilithium_write_signature(&s.sig, &n_sig);
    // Each written form is its raw bytes behind a header. 2812 = 12 + 2800, 1196 = 12 + 1184, and
    // 2096 = 20 + 2076: the signature header is 8 bytes of total length, 4 bytes of kind and 8
    // bytes of sig_len.
    EXPECT_EQ(n_priv, 2812u);
    EXPECT_EQ(n_pub, 1196u);
    EXPECT_EQ(n_sig, 2096u);
    EXPECT_EQ(qel_enc_sig_dilithium_ser_private_key_size(&kp.priv), 2812u);
    EXPECT_EQ(qel_enc_sig_dilithium_ser_public_key_size(&kp.pub), 1196u);

    auto *rpriv = (dilithium_private_key_t *)qel_enc_sig_dilithium_read_private_key(priv, n_priv);
    auto *rpub = (dilithium_public_key_t *)qel_enc_sig_dilithium_read_public_key(pub, n_pub);
    auto *rsig = (dilithium_signature_t *)qel_enc_sig_dilithium_read_signature(sig, n_sig);
    ASSERT_TRUE(rpriv && rpub && rsig);
    EXPECT_EQ(0, memcmp(rpriv->data, kp.priv.data, 2800));
    EXPECT_EQ(0, memcmp(rpub->data, kp.pub.data, 1184));
    EXPECT_EQ(rsig->sig_len, 2076u);
    EXPECT_EQ(dilithium_crypto_sign_open(msg.data(), msg.size(), rsig, rpub), 0);

    // The key structures are released by their delete calls alone. The signature needs
    // dilithium_signature_delete followed by free, the same pairing sigRelease uses below.
    dilithium_private_key_delete(rpriv);
    dilithium_public_key_delete(rpub);
    dilithium_signature_delete(rsig);
    free(rsig);
    free(priv);
    free(pub);
    free(sig);

    // Kind 7 is unknown. The public-key writer returns null and sets the count to 0. The signature
    // writer given null for both arguments also returns null. Each of the two refusals logs one
    // "Sanity check error", and the size functions give 0.
    dilithium_public_key_t unknown{7, kp.pub.data};
    size_t n = 5;
    SdkLogCapture log;
    EXPECT_EQ(qel_enc_sig_dilithium_write_public_key(&unknown, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(qel_enc_sig_dilithium_write_signature(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.count("Sanity check error"), 2u);
    EXPECT_EQ(qel_enc_sig_dilithium_ser_public_key_size(&unknown), 0u);
    EXPECT_EQ(qel_enc_sig_dilithium_ser_public_key_size(nullptr), 0u);
}

// Readers get outside bytes: each malformed form gives NULL (and the message where one
// is fixed); the older public-key layout is still read.
TEST(Dilithium, ReadersRefuseFormsThatDisagreeWithTheirBytes)
{
    KeyPair kp;
    Signature s;
    const Bytes msg(32, 9);
    ASSERT_NO_FATAL_FAILURE(signedMedium(kp, s, "readers", msg));
    // Each writer's buffer is copied into a const vector and freed straight away. Every case below
    // starts from these copies.
    size_t n = 0;
    uint8_t *raw = qel_enc_sig_dilithium_write_public_key(&kp.pub, &n);
    const Bytes pub(raw, raw + n);
    free(raw);
    raw = qel_enc_sig_dilithium_write_private_key(&kp.priv, &n);
    const Bytes priv(raw, raw + n);
    free(raw);
    raw = qel_enc_sig_dilithium_write_signature(&s.sig, &n);
    const Bytes sig(raw, raw + n);
    free(raw);

    using Reader = void *(*)(const uint8_t *, size_t);
    using Release = void (*)(void *);
    // The reader's signature is released with delete followed by free, as in the round-trip test.
    auto sigRelease = [](void *p) {
        dilithium_signature_delete(p);
        free(p);
    };
    struct Case {
        const char *what;
        Reader read;
        Release release;
        Bytes buf;
        const char *message; // nullptr: no message required
        // accepted defaults to false, so any case that does not end in true expects the reader to
        // refuse its buffer.
        bool accepted = false;
    };
    // Takes the buffer by value, so the shared pub, priv and sig stay unchanged.
    auto with = [](Bytes b, const std::function<void(Bytes &)> &f) {
        f(b);
        return b;
    };
    // The same form cut or grown to n bytes, with its total field kept honest.
    auto resized = [](Bytes b, size_t n) {
        b.resize(n);
        // The total is the 8-byte little-endian field at offset 0.
        putLe(b, 0, n, 8);
        return b;
    };
    // Rewrites the first 12 bytes as a 4-byte total, a 4-byte kind of 3 and a 4-byte zero. The
    // current layout is an 8-byte total followed by the kind at offset 8, so this buffer is no
    // longer valid in that layout.
    Bytes old_layout = with(pub, [](Bytes &b) {
        putLe(b, 0, b.size(), 4);
        putLe(b, 4, 3, 4);
        putLe(b, 8, 0, 4);
    });
    std::vector<Case> cases = {
        {"public as written", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete, pub, nullptr, true},
        {"public, older layout", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete,
         with(old_layout,
              [](Bytes &b) {
                  // 12 + 1760 is the header plus the public-key bytes of kind 3. The 4-byte total
                  // is then rewritten to match.
                  b.resize(12 + 1760);
                  putLe(b, 0, b.size(), 4);
              }),
         nullptr, true},
        {"public, older layout length one too large", qel_enc_sig_dilithium_read_public_key,
         dilithium_public_key_delete, with(old_layout, [](Bytes &b) { putLe(b, 0, b.size() + 1, 4); }),
         "::read_public_key() Buflen field inside buffer is"},
        {"public, 11 bytes", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete,
         Bytes(pub.begin(), pub.begin() + 11), "::read_public_key() Buflen 11 is smaller than first two fields(12)"},
        {"public, unknown kind", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete,
         with(pub, [](Bytes &b) { b[8] = 4; }), "::read_public_key() Can't find params for signature kind 4"},
        {"public, key bytes short", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete,
         resized(pub, pub.size() - 1), "::read_public_key() Buflen 1195 is smaller than all fields together(1196)"},
        {"public, bytes left over", qel_enc_sig_dilithium_read_public_key, dilithium_public_key_delete,
         resized(pub, pub.size() + 1), nullptr},
        {"private as written", qel_enc_sig_dilithium_read_private_key, dilithium_private_key_delete, priv, nullptr,
         true},
        {"private, total one off", qel_enc_sig_dilithium_read_private_key, dilithium_private_key_delete,
         with(priv, [](Bytes &b) { putLe(b, 0, b.size() + 1, 8); }), nullptr},
        {"private, upper half set", qel_enc_sig_dilithium_read_private_key, dilithium_private_key_delete,
         with(priv, [](Bytes &b) { b[4] = 1; }), nullptr},
        {"private, key bytes short", qel_enc_sig_dilithium_read_private_key, dilithium_private_key_delete,
         resized(priv, 100), "::read_private_key() Buflen 100 is smaller than all fields together(2812)"},
        {"private, bytes left over", qel_enc_sig_dilithium_read_private_key, dilithium_private_key_delete,
         resized(priv, priv.size() + 1), nullptr},
        {"signature as written", qel_enc_sig_dilithium_read_signature, sigRelease, sig, nullptr, true},
        {"signature, 19 bytes", qel_enc_sig_dilithium_read_signature, sigRelease, Bytes(sig.begin(), sig.begin() + 19),
         "::read_signature() Buflen 19 is smaller than first three fields(20)"},
        {"signature, sig_len past the end", qel_enc_sig_dilithium_read_signature, sigRelease,
         with(sig, [](Bytes &b) { putLe(b, 12, 2077, 8); }),
         "::read_signature() Buflen 2096 is smaller than all fields together(2097)"},
        {"signature, sig_len short of the end", qel_enc_sig_dilithium_read_signature, sigRelease,
         with(sig, [](Bytes &b) { putLe(b, 12, 2075, 8); }), nullptr},
        {"signature, sig_len wraps", qel_enc_sig_dilithium_read_signature, sigRelease,
         with(sig, [](Bytes &b) { putLe(b, 12, UINT64_MAX - 3, 8); }), "::read_signature() Buflen inside signature"},
        {"signature, empty", qel_enc_sig_dilithium_read_signature, sigRelease,
         with(Bytes(20, 0),
              [](Bytes &b) {
                  putLe(b, 0, 20, 8);
                  b[8] = 1;
              }),
         "::read_signature() Can't allocate sig_data 0 size"},
        {"signature, total differs", qel_enc_sig_dilithium_read_signature, sigRelease,
         with(sig, [](Bytes &b) { putLe(b, 0, 5, 8); }), "::read_signature() Buflen field inside buffer is"},
    };
    // A fresh log capture per case keeps one case's messages from satisfying another. A buffer
    // that is accepted is released with that case's own release function.
    for (const Case &c : cases) {
        SdkLogCapture log;
        void *parsed = c.read(c.buf.data(), c.buf.size());
        EXPECT_EQ(parsed != nullptr, c.accepted) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.what;
        }
        if (parsed)
            c.release(parsed);
    }
    // cases[1] is the older-layout buffer, so this depends on the order of the list. Its kind
    // comes from bytes 4 to 7, and its key data starts at byte 12.
    auto *old =
        (dilithium_public_key_t *)qel_enc_sig_dilithium_read_public_key(cases[1].buf.data(), cases[1].buf.size());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->kind, 3u);
    EXPECT_EQ(old->data[0], cases[1].buf[12]);
    dilithium_public_key_delete(old);
    SdkLogCapture log;
    // A null buffer with a nonzero length is refused with its own message.
    EXPECT_EQ(qel_enc_sig_dilithium_read_public_key(nullptr, 5), nullptr);
    EXPECT_TRUE(log.contains("::read_public_key() NULL buffer on input"));
}

struct KeyDeleter {
    // Lets KeyPtr release registry keys through qel_enc_key_delete.
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;

// n by reference: it is read after the serialiser in the same call has stored it.
Bytes take(uint8_t *buf, const size_t &n)
{
    // A null buffer gives an empty vector without n being used. The buffer is freed in either
    // case.
    Bytes b(buf, buf + (buf ? n : 0));
    free(buf);
    return b;
}

// The key object as the signature container drives it: generation, sign, serialise,
// parse, verify.
TEST(DilithiumKey, GeneratesMediumKeysThatSignThroughTheRegistry)
{
    // The type is set to the weak set, yet the checks below expect generation through the registry
    // to give medium keys and leave _dilithium_type at the medium set.
    qel_enc_sig_dilithium_set_type(DILITHIUM_KIND_WEAK);
    const char seed[] = "registry seed";
    // a passes a 7-byte string and 99 as well, and b passes neither. Their serialised public keys
    // must still be equal, so those arguments do not change the key. r passes the seed pointer
    // with size 0 and must differ.
    KeyPtr a(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, "ignored", 7, seed, sizeof(seed), 99));
    KeyPtr b(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, nullptr, 0, seed, sizeof(seed), 0));
    KeyPtr r(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, nullptr, 0, seed, 0, 0));
    ASSERT_TRUE(a && b && r && a->priv_key_data && r->priv_key_data);
    EXPECT_EQ(_dilithium_type, (uint32_t)DILITHIUM_KIND_MEDIUM);
    EXPECT_EQ(a->priv_key_data_size, sizeof(dilithium_private_key_t));
    EXPECT_EQ(a->pub_key_data_size, sizeof(dilithium_public_key_t));
    EXPECT_EQ(((dilithium_private_key_t *)a->priv_key_data)->kind, (uint32_t)DILITHIUM_KIND_MEDIUM);
    EXPECT_EQ(a->enc, nullptr);
    size_t n = 0;
    Bytes pa = take(qel_enc_key_serialize_pub_key(a.get(), &n), n);
    Bytes pb = take(qel_enc_key_serialize_pub_key(b.get(), &n), n);
    Bytes pr = take(qel_enc_key_serialize_pub_key(r.get(), &n), n);
    EXPECT_EQ(pa.size(), 1196u);
    EXPECT_EQ(qel_enc_ser_pub_key_size(a.get()), 1196u);
    EXPECT_EQ(qel_enc_ser_priv_key_size(a.get()), 2812u);
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, pr) << "a seed of size 0 must not be used";

    // Sign as the container does: a zeroed structure of the registry's size.
    Bytes hash(32, 0x33);
    // calloc zeroes the structure, so sig_data starts null before sign_get fills it in.
    uint64_t sig_size = qel_enc_calc_signature_unserialized_size(a.get());
    ASSERT_EQ(sig_size, sizeof(dilithium_signature_t));
    void *sig = calloc(1, sig_size);
    ASSERT_EQ(a->sign_get(a.get(), hash.data(), hash.size(), sig, sig_size), 0);
    size_t ser_size = 0;
    // 2096 = 20 bytes of header + 2076 bytes of signature.
    Bytes ser = take(qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, sig, &ser_size), ser_size);
    EXPECT_EQ(ser.size(), 2096u);
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, sig);

    // A verifying key built from the public part alone, replacing a part it already had.
    KeyPtr v(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_DILITHIUM));
    // The second call replaces the public part set by the first. The successful verification with
    // a's signature shows that pa is the part in use.
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(v.get(), pr.data(), pr.size()), 0);
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(v.get(), pa.data(), pa.size()), 0);
    // On input, the serialised length. On output, the size of the parsed structure.
    size_t parsed_size = ser.size();
    void *parsed = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, ser.data(), &parsed_size);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed_size, sizeof(dilithium_signature_t));
    EXPECT_EQ(v->sign_verify(v.get(), hash.data(), hash.size(), parsed, parsed_size), 0);
    Bytes other(32, 0x34);
    {
        SdkLogCapture log;
        EXPECT_NE(v->sign_verify(v.get(), other.data(), other.size(), parsed, parsed_size), 0);
        // A 31-byte hash fails with the opener's message-length code -4, which is also logged. A
        // structure size one short gives -1 for both verify and sign_get, and "bad signature size"
        // is logged once for each.
        EXPECT_EQ(v->sign_verify(v.get(), hash.data(), 31, parsed, parsed_size), -4);
        EXPECT_TRUE(log.contains("Wrong signature, can't open with code -4"));
        EXPECT_EQ(v->sign_verify(v.get(), hash.data(), hash.size(), parsed, parsed_size - 1), -1);
        EXPECT_EQ(a->sign_get(a.get(), hash.data(), hash.size(), parsed, parsed_size - 1), -1);
        EXPECT_EQ(log.count("bad signature size"), 2u);
    }
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, parsed);

    // The whole key survives copying and still signs what its public part verifies.
    KeyPtr copy(qel_enc_key_dup(a.get()));
    ASSERT_TRUE(copy && copy->priv_key_data && copy->pub_key_data);
    dilithium_signature_t s2{};
    ASSERT_EQ(copy->sign_get(copy.get(), hash.data(), hash.size(), &s2, sizeof(s2)), 0);
    EXPECT_EQ(v->sign_verify(v.get(), hash.data(), hash.size(), &s2, sizeof(s2)), 0);
    // s2 lives on the stack, so only its signature data is released.
    dilithium_signature_delete(&s2);
}

TEST(DilithiumKey, ReleaseLeavesNoKeyDataAndRefusesNull)
{
    KeyPtr k(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, nullptr, 0, nullptr, 0, 0));
    ASSERT_TRUE(k && k->priv_key_data);
    // Clears both parts and their sizes but leaves the key object, which KeyPtr deletes later.
    qel_enc_sig_dilithium_key_delete(k.get());
    EXPECT_EQ(k->priv_key_data, nullptr);
    EXPECT_EQ(k->pub_key_data, nullptr);
    EXPECT_EQ(k->priv_key_data_size + k->pub_key_data_size, 0u);
    SdkLogCapture log;
    // Each deleter refuses null with a logged sanity error: three calls, three lines.
    dilithium_signature_delete(nullptr);
    dilithium_public_key_delete(nullptr);
    dilithium_private_key_delete(nullptr);
    EXPECT_EQ(log.count("Sanity check error"), 3u);
}

} // namespace
