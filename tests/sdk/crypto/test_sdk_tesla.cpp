// SIG_TESLA: the five parameter sets against the published answers, verification codes,
// the key type's sizes and readers fed malformed buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_enc_key.h"
#include "qel_enc_tesla.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frees the two key buffers that tesla_crypto_sign_keypair allocates. Copying is deleted so no
// buffer is freed twice.
struct KeyPair {
    tesla_public_key_t pub{};
    tesla_private_key_t priv{};
    KeyPair() = default;
    KeyPair(const KeyPair &) = delete;
    ~KeyPair()
    {
        free(pub.data);
        free(priv.data);
    }
};

// Frees the signature bytes tesla_crypto_sign allocates, and only those.
struct Signature {
    tesla_signature_t sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    ~Signature() { free(sig.sig_data); }
};

struct SetFile {
    uint32_t kind;
    const char *name;
    const char *digest; // whole 100-entry file
    bool whole_file_matches; // entries 0 and 1 match for every set; see WholeAnswerFiles
};

// Only III-speed is expected to differ from its whole-file digest. The test below checks that it
// still does.
const SetFile kSets[] = {
    {TESLA_KIND_I, "qTesla-I", "be777e1e676cdaa27f754a87f78b64b64ca46be32efaefdccec0255f98c1d22c", true},
    {TESLA_KIND_III_SIZE, "qTesla-III-size", "4b428d092069da528a8e0eb824dd9fe514a46f8dd1a229cd471efb2caec12fe8", true},
    {TESLA_KIND_III_SPEED, "qTesla-III-speed", "42b483637fe5dca5dff2f818d42d671d0e7842fbe237749940fe464f089904ac",
     false},
    {TESLA_KIND_P_I, "qTesla-p-I", "eeb6cb645ebdd9124be3b4dc23983667f252beac7235f1569b7afcd19f7b835d", true},
    {TESLA_KIND_P_III, "qTesla-p-III", "61a844b9e4d256855e2622f3ff5e2f90cb91b828395ee37c975a58c2837b0317", true},
};

// Key pair from randombytes() and a signature in the answer files' form: signature, then message.
kat::SignOutput runEntry(uint32_t kind, const Bytes &msg)
{
    tesla_param_t p;
    // Only the sizes in p are used, to cut key buffers to their published lengths.
    tesla_params_init(&p, kind);
    KeyPair kp;
    Signature s;
    kat::SignOutput out;
    // A null seed with size 0 makes generation draw from randombytes, which the caller's
    // ScopedRandomSource supplies. On failure the output stays empty and cannot match.
    if (tesla_crypto_sign_keypair(&kp.pub, &kp.priv, kind, nullptr, 0) ||
        tesla_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv))
        return out;
    out.pk.assign(kp.pub.data, kp.pub.data + p.public_key_bytes);
    out.sk.assign(kp.priv.data, kp.priv.data + p.secret_key_bytes);
    out.sm.assign(s.sig.sig_data, s.sig.sig_data + s.sig.sig_len);
    // Signature first, then the message, as in the files' sm field.
    out.sm.insert(out.sm.end(), msg.begin(), msg.end());
    return out;
}

TEST(Tesla, KnownAnswersMatchByteForByteAndVerify)
{
    for (const SetFile &set : kSets) {
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/qtesla-r1/PQCsignKAT_" + set.name + ".first2.rsp");
        ASSERT_EQ(rsp.entries.size(), 2u) << set.name;
        // Each file's header must name the set it was read for, which catches a mix-up between
        // files.
        EXPECT_EQ(rsp.header, set.name);
        tesla_param_t p;
        // Known kinds return 1. Unknown kinds return 0, as the next test shows.
        ASSERT_EQ(tesla_params_init(&p, set.kind), 1);
        for (const kat::Entry &e : rsp.entries) {
            SCOPED_TRACE(std::string(set.name) + " count " + e.at("count"));
            Bytes msg = kat::unhex(e.at("msg"));
            kat::SignOutput out;
            {
                kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
                out = runEntry(set.kind, msg);
            }
            EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
            EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
            EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
            EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

            // The published signature verifies through our verification.
            Bytes pk = kat::unhex(e.at("pk")), sm = kat::unhex(e.at("sm"));
            tesla_public_key_t pub{set.kind, pk.data()};
            // The published sm starts with the signature, so only its first signature_bytes are
            // handed to open. pk and sm must outlive these non-owning views.
            tesla_signature_t sig{set.kind, sm.data(), p.signature_bytes};
            EXPECT_EQ(tesla_crypto_sign_open(&sig, msg.data(), msg.size(), &pub), 0);
        }
    }
}

TEST(Tesla, WholeAnswerFilesMatchTheirDigests)
{
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised build without sanitizers";
    // III-speed differs in one later entry, where the published answers were made by
    // reading two words past the sampler's stream (bytes that no description fixes); its
    // digest is checked to differ still, so a change shows up here.
    for (const SetFile &set : kSets)
        EXPECT_EQ(set.whole_file_matches,
                  kat::signFileSha256(set.name, 100, [&](const Bytes &msg) { return runEntry(set.kind, msg); }) ==
                      set.digest)
            << set.name;
}

TEST(Tesla, ParameterTableAndSeededGeneration)
{
    tesla_param_t p;
    // Kind 5 is outside the table. The call returns 0 and leaves public_key_bytes at 0.
    EXPECT_EQ(tesla_params_init(&p, 5), 0);
    EXPECT_EQ(p.public_key_bytes, 0u);
    EXPECT_EQ(tesla_params_init(nullptr, 1), 0);

    KeyPair a, b, c;
    const char seed[] = "same seed";
    for (uint32_t kind = 0; kind < TESLA_KIND_COUNT; kind++) {
        SCOPED_TRACE(kind);
        KeyPair x, y;
        ASSERT_EQ(tesla_params_init(&p, kind), 1);
        ASSERT_EQ(tesla_crypto_sign_keypair(&x.pub, &x.priv, kind, seed, sizeof(seed)), 0);
        // Dropping the NUL gives a different seed, and the public keys must differ.
        ASSERT_EQ(tesla_crypto_sign_keypair(&y.pub, &y.priv, kind, seed, sizeof(seed) - 1), 0);
        EXPECT_NE(0, memcmp(x.pub.data, y.pub.data, p.public_key_bytes));
        // A serialised key is a 12-byte header, the 8-byte total then the 4-byte kind, followed by
        // the key.
        EXPECT_EQ(qel_enc_sig_tesla_ser_public_key_size(&x.pub), 12u + p.public_key_bytes);
        EXPECT_EQ(qel_enc_sig_tesla_ser_private_key_size(&x.priv), 12u + p.secret_key_bytes);

        // Every set signs and verifies, and refuses another message.
        Signature s;
        const Bytes msg(32, (uint8_t)kind);
        ASSERT_EQ(tesla_crypto_sign(&s.sig, msg.data(), msg.size(), &x.priv), 0);
        EXPECT_EQ(s.sig.sig_len, p.signature_bytes);
        EXPECT_EQ(tesla_crypto_sign_open(&s.sig, msg.data(), msg.size(), &x.pub), 0);
        Bytes other = msg;
        other[0] ^= 1;
        // A valid signature over a different message is refused with -3, not with the size or
        // range codes.
        EXPECT_EQ(tesla_crypto_sign_open(&s.sig, other.data(), other.size(), &x.pub), -3);
    }
    ASSERT_EQ(tesla_crypto_sign_keypair(&a.pub, &a.priv, 2, seed, sizeof(seed)), 0);
    ASSERT_EQ(tesla_crypto_sign_keypair(&b.pub, &b.priv, 2, seed, sizeof(seed)), 0);
    // Two generations from one seed give identical keys.
    EXPECT_EQ(0, memcmp(a.priv.data, b.priv.data, 4160));
    EXPECT_EQ(0, memcmp(a.pub.data, b.pub.data, 3104));
    // Kind 5 is refused with a nonzero code.
    EXPECT_NE(tesla_crypto_sign_keypair(&c.pub, &c.priv, 5, seed, sizeof(seed)), 0);
}

// Every way verification can refuse, with the code it gives.
TEST(Tesla, OpenGivesTheCodeOfEachFault)
{
    KeyPair kp;
    Signature s;
    const Bytes msg(32, 0x42);
    ASSERT_EQ(tesla_crypto_sign_keypair(&kp.pub, &kp.priv, TESLA_KIND_III_SPEED, "codes", 5), 0);
    ASSERT_EQ(tesla_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv), 0);
    const Bytes good(s.sig.sig_data, s.sig.sig_data + s.sig.sig_len);
    // 1024 coefficients of 22 bits each pack into 2816 bytes. The 2848-byte III-speed signature
    // (2868 serialised minus its 20-byte header) leaves 32 bytes after them, so z_bytes + 5 lands
    // in that tail.
    const size_t z_bytes = 1024 * 22 / 8;

    struct Case {
        const char *what;
        void (*spoil)(Bytes &sig, tesla_signature_t &st, tesla_public_key_t &pub);
        int code;
    } cases[] = {
        {"untouched", [](Bytes &, tesla_signature_t &, tesla_public_key_t &) {}, 0},
        {"kinds differ", [](Bytes &, tesla_signature_t &st, tesla_public_key_t &) { st.kind = 1; }, -1},
        {"unknown kind", [](Bytes &, tesla_signature_t &st, tesla_public_key_t &pub) { st.kind = pub.kind = 5; }, -1},
        {"shorter than a signature", [](Bytes &, tesla_signature_t &st, tesla_public_key_t &) { st.sig_len--; }, -1},
        // z[0] = -2^21, below -(B - L_S)
        {"z out of bounds",
         [](Bytes &sig, tesla_signature_t &, tesla_public_key_t &) {
             sig[0] = 0;
             sig[1] = 0;
             // Bytes 0 and 1 become 0, and byte 2 keeps its top two bits, which belong to the next
             // coefficient, while its low six bits become 0x20. The 22-bit field is then 0x200000,
             // bit 21 alone.
             sig[2] = (uint8_t)((sig[2] & 0xc0) | 0x20);
         },
         -2},
        {"flipped z bit", [](Bytes &sig, tesla_signature_t &, tesla_public_key_t &) { sig[100] ^= 0x01; }, -3},
        {"flipped hash bit", [](Bytes &sig, tesla_signature_t &, tesla_public_key_t &) { sig[z_bytes + 5] ^= 0x10; },
         -3},
    };
    for (const Case &c : cases) {
        Bytes sig = good;
        // Copies the key structure only. The data pointer stays shared, so a case may change
        // pub.kind without touching kp.
        tesla_public_key_t pub = kp.pub;
        tesla_signature_t st{TESLA_KIND_III_SPEED, nullptr, sig.size()};
        c.spoil(sig, st, pub);
        // The data pointer is set after spoil runs. Spoil only edits the fields, never the
        // pointer, and sig is never resized, so the pointer stays valid.
        st.sig_data = sig.data();
        EXPECT_EQ(tesla_crypto_sign_open(&st, msg.data(), msg.size(), &pub), c.code) << c.what;
    }
}

// The key object: generation always makes qTESLA-III-speed keys, signs and verifies
// through the key's operations, and the serialised forms have their fixed sizes.
TEST(Tesla, KeyObjectGeneratesSignsAndSerialises)
{
    // Whatever type is set here, generation yields III-speed keys, as the next checks show.
    qel_enc_sig_tesla_set_type(0);
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_TESLA, nullptr, 0, "seed", 4, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(_tesla_type, (uint32_t)TESLA_KIND_III_SPEED);
    auto *priv = (tesla_private_key_t *)key->priv_key_data;
    auto *pub = (tesla_public_key_t *)key->pub_key_data;
    ASSERT_TRUE(priv && pub);
    EXPECT_EQ(priv->kind, (uint32_t)TESLA_KIND_III_SPEED);
    EXPECT_EQ(key->priv_key_data_size, sizeof(tesla_private_key_t));

    const Bytes msg(32, 1);
    tesla_signature_t sig{};
    SdkLogCapture log;
    // A size one short is refused with -1 before signing. Verification gives -6 for the same
    // fault.
    EXPECT_EQ(key->sign_get(key, msg.data(), msg.size(), &sig, sizeof(sig) - 1), -1);
    EXPECT_TRUE(log.contains("bad signature size"));
    ASSERT_EQ(key->sign_get(key, msg.data(), msg.size(), &sig, sizeof(sig)), 0);
    EXPECT_EQ(key->sign_verify(key, msg.data(), msg.size(), &sig, sizeof(sig)), 0);
    EXPECT_EQ(key->sign_verify(key, msg.data(), msg.size(), &sig, sizeof(sig) - 1), -6);
    Bytes other = msg;
    other[31] ^= 0x80;
    EXPECT_EQ(key->sign_verify(key, other.data(), other.size(), &sig, sizeof(sig)), -3);

    size_t n_priv = 0, n_pub = 0, n_sig = 0;
    uint8_t *wpriv = qel_enc_sig_tesla_write_private_key(priv, &n_priv);
    uint8_t *wpub = qel_enc_sig_tesla_write_public_key(pub, &n_pub);
    uint8_t *wsig = qel_enc_sig_tesla_write_signature(&sig, &n_sig);
    // 4172 = 12 + 4160, 3116 = 12 + 3104, and 2868 = 20 + 2848, the 20 being the 8-byte total,
    // 4-byte kind and 8-byte sig_len.
    EXPECT_EQ(n_priv, 4172u);
    EXPECT_EQ(n_pub, 3116u);
    EXPECT_EQ(n_sig, 2868u);
    auto *rpriv = (tesla_private_key_t *)qel_enc_sig_tesla_read_private_key(wpriv, n_priv);
    auto *rpub = (tesla_public_key_t *)qel_enc_sig_tesla_read_public_key(wpub, n_pub);
    auto *rsig = (tesla_signature_t *)qel_enc_sig_tesla_read_signature(wsig, n_sig);
    ASSERT_TRUE(rpriv && rpub && rsig);
    // All 4160 private key bytes survive the write and read.
    EXPECT_EQ(0, memcmp(rpriv->data, priv->data, 4160));
    EXPECT_EQ(tesla_crypto_sign_open(rsig, msg.data(), msg.size(), rpub), 0);
    tesla_private_and_public_keys_delete(rpriv, rpub);
    // As in the SPHINCS+ readers, deleting the signature releases its contents, and the struct
    // from the reader is freed separately.
    tesla_signature_delete(rsig);
    free(rsig);
    tesla_signature_delete(&sig);
    free(wpriv);
    free(wpub);
    free(wsig);
    qel_enc_key_delete(key);
}

// Readers get outside bytes: each malformed form gives NULL, with the message where one
// is fixed.
TEST(Tesla, ReadersRefuseFormsThatDisagreeWithTheirBytes)
{
    KeyPair kp;
    Signature s;
    const Bytes msg(32, 9);
    ASSERT_EQ(tesla_crypto_sign_keypair(&kp.pub, &kp.priv, TESLA_KIND_I, "readers", 7), 0);
    ASSERT_EQ(tesla_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv), 0);
    size_t n = 0;
    uint8_t *raw = qel_enc_sig_tesla_write_public_key(&kp.pub, &n);
    const Bytes pub(raw, raw + n);
    free(raw);
    raw = qel_enc_sig_tesla_write_private_key(&kp.priv, &n);
    const Bytes priv(raw, raw + n);
    free(raw);
    raw = qel_enc_sig_tesla_write_signature(&s.sig, &n);
    const Bytes sig(raw, raw + n);
    free(raw);

    using Reader = void *(*)(const uint8_t *, size_t);
    // Keeps the first len bytes.
    auto cut = [](const Bytes &b, size_t len) { return Bytes(b.begin(), b.begin() + (long)len); };
    // Returns a copy with one byte replaced.
    auto with = [](Bytes b, size_t off, uint8_t v) {
        b[off] = v;
        return b;
    };
    Bytes longer = sig;
    longer.push_back(0);
    struct Case {
        const char *what;
        Reader read;
        Bytes buf;
        const char *message; // nullptr: no fixed text
    } cases[] = {
        {"signature of 19 bytes", qel_enc_sig_tesla_read_signature, cut(sig, 19), "Sanity check error"},
        {"signature of 20 bytes", qel_enc_sig_tesla_read_signature, cut(sig, 20), "Memory allocation error"},
        {"signature cut short", qel_enc_sig_tesla_read_signature, cut(sig, sig.size() - 1), nullptr},
        {"signature with a spare byte", qel_enc_sig_tesla_read_signature, longer, nullptr},
        {"signature of unknown kind", qel_enc_sig_tesla_read_signature, with(sig, 8, 5),
         "Error deserialise signature, err code 0"},
        {"sig_len beyond the bytes", qel_enc_sig_tesla_read_signature, with(sig, 19, 0x80), nullptr},
        {"public key of 11 bytes", qel_enc_sig_tesla_read_public_key, cut(pub, 11), "Sanity check error"},
        {"public key of 12 bytes", qel_enc_sig_tesla_read_public_key, cut(pub, 12), "Memory allocation error"},
        {"public key cut short", qel_enc_sig_tesla_read_public_key, cut(pub, pub.size() - 1), nullptr},
        {"public key of another set", qel_enc_sig_tesla_read_public_key, with(pub, 8, 1), nullptr},
        {"private key of 12 bytes", qel_enc_sig_tesla_read_private_key, cut(priv, 12), "Memory allocation error"},
        {"private key cut short", qel_enc_sig_tesla_read_private_key, cut(priv, 100), nullptr},
        {"private key of unknown kind", qel_enc_sig_tesla_read_private_key, with(priv, 8, 9), nullptr},
    };
    for (const Case &c : cases) {
        SdkLogCapture log;
        EXPECT_EQ(c.read(c.buf.data(), c.buf.size()), nullptr) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.what;
        }
    }
    SdkLogCapture log;
    // A null buffer with a nonzero size is refused with the sanity message.
    EXPECT_EQ(qel_enc_sig_tesla_read_signature(nullptr, 100), nullptr);
    EXPECT_TRUE(log.contains("Sanity check error"));
}

} // namespace
