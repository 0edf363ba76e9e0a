// SIG_SPHINCSPLUS: the built set against the published answers, the parameter table and
// its check, signed messages, and readers fed malformed buffers. Header fields are packed:
// the checks read them as values (+field), never through a reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_enc.h"
#include "qel_enc_key.h"
#include "qel_enc_sphincsplus.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Expected digest string from kat::signFileSha256 over 100 runEntry outputs, compared as text;
// WholeAnswerFileMatchesItsDigest is the only reader.
const char kKatDigest[] = "708f6ab77f8026361e975f7be7b9b5d1cd8aca56e4a3604c85ef3f9fe6618549";

// One answer-file entry: 48 generator bytes to the key pair, then the signed message.
kat::SignOutput runEntry(const Bytes &msg)
{
    kat::SignOutput out;
    // The caller wraps each call in a kat::ScopedRandomSource built from the entry's seed, so
    // these 48 bytes, and the key pair made from them, follow from that seed.
    uint8_t seed[48];
    SPX_randombytes(seed, sizeof(seed));
    out.pk.resize(32);
    out.sk.resize(64);
    // Room for the 17088 signature bytes followed by the message, which is the layout the answer
    // files' sm field uses.
    out.sm.resize(17088 + msg.size());
    size_t smlen = 0;
    // If either call returns nonzero, sm is cleared. If key generation fails, the signer never
    // runs and smlen stays 0, so the entry yields an empty sm that cannot match.
    if (sphincsplus_crypto_sign_seed_keypair(out.pk.data(), out.sk.data(), seed) ||
        sphincsplus_crypto_sign(out.sm.data(), &smlen, msg.data(), msg.size(), out.sk.data()))
        out.sm.clear();
    // Trims to the length the signer reported. A 33-byte message gives 17088 + 33 = 17121.
    out.sm.resize(smlen);
    return out;
}

TEST(Sphincsplus, KnownAnswersMatchByteForByteAndOpen)
{
    // Only the first two entries of the published file are read here. The full 100-entry file is
    // covered by the digest test.
    kat::RspFile rsp = kat::readRsp(kat::katDir() + "/sphincsplus-sha2-128f-simple-3.1/PQCsignKAT_64.first2.rsp");
    ASSERT_EQ(rsp.entries.size(), 2u);
    for (const kat::Entry &e : rsp.entries) {
        SCOPED_TRACE("count " + e.at("count"));
        Bytes msg = kat::unhex(e.at("msg"));
        kat::SignOutput out;
        {
            // The source lives only for runEntry's call, so the opening and verification below
            // draw nothing from it.
            kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
            out = runEntry(msg);
        }
        EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
        EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
        // smlen is held as decimal text in the answer file, so the size is compared as a string.
        EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
        EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

        // Sized to the message alone. A successful open writes just the recovered message into it.
        Bytes back(msg.size());
        size_t mlen = 0;
        EXPECT_EQ(sphincsplus_crypto_sign_open(back.data(), &mlen, out.sm.data(), out.sm.size(), out.pk.data()), 0);
        EXPECT_EQ(back, msg);
        // sm begins with the detached signature, so its first 17088 bytes verify on their own
        // against msg.
        EXPECT_EQ(sphincsplus_crypto_sign_verify(out.sm.data(), 17088, msg.data(), msg.size(), out.pk.data()), 0);
        // One byte short of 17088 is refused with -1, so verify accepts only the exact signature
        // length.
        EXPECT_EQ(sphincsplus_crypto_sign_verify(out.sm.data(), 17087, msg.data(), msg.size(), out.pk.data()), -1);
    }
}

TEST(Sphincsplus, WholeAnswerFileMatchesItsDigest)
{
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised native build without sanitizers";
    // 100 is the entry count of the whole answer file.
    EXPECT_EQ(kat::signFileSha256("SPHINCS+", 100, runEntry), kKatDigest);
}

// A flipped bit anywhere that matters (randomiser, FORS part, a one-time signature, an
// authentication path, the message, the public key) makes verification fail.
TEST(Sphincsplus, AnyFlippedBitFailsVerification)
{
    // Only the first three seed bytes are set, and the rest are zero, so the keys repeat on every
    // run.
    uint8_t seed[48] = {1, 2, 3}, pk[32], sk[64];
    ASSERT_EQ(sphincsplus_crypto_sign_seed_keypair(pk, sk, seed), 0);
    Bytes msg(32, 0x61), sig(17088);
    size_t len = 0;
    ASSERT_EQ(sphincsplus_crypto_sign_signature(sig.data(), &len, msg.data(), msg.size(), sk), 0);
    ASSERT_EQ(len, 17088u);
    ASSERT_EQ(sphincsplus_crypto_sign_verify(sig.data(), len, msg.data(), msg.size(), pk), 0);
    // With the row 7 values checked below (n=16, 33 FORS trees of height 6, 22 layers of height
    // 66/22=3), the 17088 bytes are 16 of randomiser, then 33×7×16=3696 of FORS (bytes 16..3711),
    // then 22 layers of 608 bytes each: 560 of one-time signature plus 3×16 of path. So 3712 and
    // 4272 open the first layer's two parts, 4320 the second layer, and 17087 is the last byte.
    for (size_t at : {0u, 16u, 3711u, 3712u, 4272u, 4320u, 17087u}) {
        Bytes bad = sig;
        bad[at] ^= 0x10;
        EXPECT_EQ(sphincsplus_crypto_sign_verify(bad.data(), len, msg.data(), msg.size(), pk), -1) << "byte " << at;
    }
    Bytes other = msg;
    other[31] ^= 1;
    EXPECT_EQ(sphincsplus_crypto_sign_verify(sig.data(), len, other.data(), other.size(), pk), -1);
    // Changes the caller's key array in place. This is the last use of pk, so nothing later
    // depends on it.
    pk[31] ^= 1;
    EXPECT_EQ(sphincsplus_crypto_sign_verify(sig.data(), len, msg.data(), msg.size(), pk), -1);
}

TEST(Sphincsplus, ParameterTableAndItsCheck)
{
    sphincsplus_params_t row;
    ASSERT_EQ(sphincsplus_get_params(7, &row), 0);
    // 73 bytes shows the structure is packed with no padding. Serialised forms below embed it at
    // that size.
    EXPECT_EQ(sizeof(row), 73u);
    EXPECT_EQ(+row.spx_n, 16u);
    EXPECT_EQ(+row.spx_full_height, 66u);
    EXPECT_EQ(+row.spx_d, 22u);
    EXPECT_EQ(+row.spx_fors_height, 6u);
    EXPECT_EQ(+row.spx_fors_trees, 33u);
    EXPECT_EQ(+row.spx_offset_type, 9u);
    EXPECT_EQ(+row.spx_offset_tree_index, 18u);
    EXPECT_EQ(+row.spx_variant_flag, 0);
    EXPECT_EQ(sphincsplus_check_params(&row), 0);
    sphincsplus_params_t r9, r13;
    ASSERT_EQ(sphincsplus_get_params(9, &r9), 0);
    ASSERT_EQ(sphincsplus_get_params(13, &r13), 0);
    // Row 9 is a different set from row 7, with variant flag 1 and n=24. Row 13 is checked for its
    // address layout fields.
    EXPECT_EQ(+r9.spx_variant_flag, 1);
    EXPECT_EQ(+r9.spx_n, 24u);
    EXPECT_EQ(+r13.spx_offset_layer, 3u);
    EXPECT_EQ(+r13.spx_addr_bytes, 32u);

    // Each case edits a copy of row 7. code is what sphincsplus_check_params must return.
    // set_params must then give -1 for any nonzero code and 0 otherwise, and message, when set,
    // must appear in the log.
    struct Case {
        const char *what;
        std::function<void(sphincsplus_params_t &)> change;
        int code;
        const char *message;
    } cases[] = {
        {"w changed to 4", [](sphincsplus_params_t &p) { p.spx_wots_w = 4; }, -2,
         "Differents between current config and checked"},
        {"config 19", [](sphincsplus_params_t &p) { p.spx_config = 19; }, -2,
         "Differents between current config and checked"},
        {"reserved field", [](sphincsplus_params_t &p) { p.spx_reserved = 5; }, 0, nullptr},
        {"row 0 as it is", [](sphincsplus_params_t &p) { p = sphincsplus_params_t{}; }, -3,
         "SPX_D should always divide SPX_FULL_HEIGHT"},
    };
    for (const Case &c : cases) {
        sphincsplus_params_t p = row;
        c.change(p);
        // A fresh capture per case, so one case's message cannot satisfy another's check.
        SdkLogCapture log;
        EXPECT_EQ(sphincsplus_check_params(&p), c.code) << c.what;
        EXPECT_EQ(sphincsplus_set_params(&p), c.code ? -1 : 0) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.what;
        }
    }
    // This runs before the capture below opens, so its log output is not part of the count at 153.
    EXPECT_EQ(sphincsplus_check_params(nullptr), -1);
    SdkLogCapture log;
    EXPECT_EQ(sphincsplus_set_config(0), -1);
    EXPECT_EQ(sphincsplus_set_config(19), -1);
    EXPECT_EQ(sphincsplus_set_config(7), 0);
    EXPECT_EQ(sphincsplus_get_params(19, &row), -2);
    EXPECT_EQ(sphincsplus_get_params(7, nullptr), -1);
    // Four calls in this block are refused, and exactly three log this text. The count would
    // change if another refusal began logging it.
    EXPECT_EQ(log.count("Wrong sphincplus sig config"), 3u);
    // These sizes are the ones runEntry hardcodes (64, 32, 48, 17088).
    EXPECT_EQ(qel_enc_sig_sphincsplus_crypto_sign_secretkeybytes(), 64u);
    EXPECT_EQ(qel_enc_sig_sphincsplus_crypto_sign_publickeybytes(), 32u);
    EXPECT_EQ(qel_enc_sig_sphincsplus_crypto_sign_seedbytes(), 48u);
    EXPECT_EQ(qel_enc_sig_sphincsplus_crypto_sign_bytes(), 17088u);
}

// A key record driven by the type's own operations (no registry).
struct Key {
    qel_enc_key k{};
    explicit Key(const std::string &seed)
    {
        // An empty seed is passed as nullptr with size 0, and the test below shows such a key
        // differs from the seeded ones.
        qel_enc_sig_sphincsplus_key_new_generate(&k, nullptr, 0, seed.empty() ? nullptr : seed.data(), seed.size(), 0);
    }
    Key(const Key &) = delete;
    ~Key() { qel_enc_sig_sphincsplus_key_delete(&k); }
};

// Owns a signature structure filled by sign_get or enc_na. The destructor releases its contents,
// so copying is deleted.
struct Sig {
    sphincsplus_signature_t s{};
    Sig() = default;
    Sig(const Sig &) = delete;
    ~Sig() { sphincsplus_signature_delete(&s); }
};

// n by reference: it is read after the writer in the same call has stored it.
Bytes take(uint8_t *buf, const size_t &n)
{
    // Takes ownership of a malloc'd buffer from a writer. A null buffer gives an empty vector, and
    // free(nullptr) does nothing.
    Bytes b(buf, buf + (buf ? n : 0));
    free(buf);
    return b;
}

TEST(SphincsplusKey, SeededKeysRepeatAndSignaturesRoundTripThroughTheirForms)
{
    // a and b share a seed, and r uses the empty seed, so a and b must serialise identically while
    // r must not.
    Key a("seed"), b("seed"), r("");
    ASSERT_TRUE(a.k.priv_key_data && b.k.priv_key_data && r.k.priv_key_data);
    EXPECT_EQ(a.k.type, QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS);
    EXPECT_EQ(a.k.priv_key_data_size, sizeof(sphincsplus_private_key_t));
    EXPECT_EQ(a.k.pub_key_data_size, sizeof(sphincsplus_public_key_t));
    size_t n = 0;
    Bytes pa = take(qel_enc_sig_sphincsplus_write_public_key(a.k.pub_key_data, &n), n);
    Bytes sa = take(qel_enc_sig_sphincsplus_write_private_key(a.k.priv_key_data, &n), n);
    // Each form is an 8-byte total length, the 73-byte packed parameters and the key: 8+73+32=113
    // and 8+73+64=145.
    EXPECT_EQ(pa.size(), 113u);
    EXPECT_EQ(sa.size(), 145u);
    // Byte 8 is the first parameter byte and holds 7 for the configuration these keys use.
    EXPECT_EQ(pa[8], 7);
    EXPECT_EQ(sa[8], 7);
    EXPECT_EQ(qel_enc_sig_sphincsplus_ser_public_key_size(a.k.pub_key_data), 113u);
    EXPECT_EQ(qel_enc_sig_sphincsplus_ser_private_key_size(a.k.priv_key_data), 145u);
    EXPECT_EQ(pa, take(qel_enc_sig_sphincsplus_write_public_key(b.k.pub_key_data, &n), n));
    EXPECT_EQ(sa, take(qel_enc_sig_sphincsplus_write_private_key(b.k.priv_key_data, &n), n));
    // Keys generated without a seed must not reproduce the seeded ones.
    EXPECT_NE(pa, take(qel_enc_sig_sphincsplus_write_public_key(r.k.pub_key_data, &n), n));

    Bytes msg(32, 0x5a);
    Sig s;
    ASSERT_EQ(a.k.sign_get(&a.k, msg.data(), msg.size(), &s.s, sizeof(s.s)), 0);
    Bytes ser = take(qel_enc_sig_sphincsplus_write_signature(&s.s, &n), n);
    // 8-byte total, 73 bytes of parameters, 8-byte sig_len, then the 17088-byte signature:
    // 8+73+8+17088=17177.
    EXPECT_EQ(ser.size(), 17177u);
    auto *parsed = (sphincsplus_signature_t *)qel_enc_sig_sphincsplus_read_signature(ser.data(), ser.size());
    ASSERT_NE(parsed, nullptr);
    // b was made from the same seed as a, so b verifies a's signature. r, with other keys, must
    // refuse it.
    EXPECT_EQ(b.k.sign_verify(&b.k, msg.data(), msg.size(), parsed, sizeof(*parsed)), 0);
    EXPECT_NE(r.k.sign_verify(&r.k, msg.data(), msg.size(), parsed, sizeof(*parsed)), 0);
    {
        SdkLogCapture log;
        EXPECT_EQ(b.k.sign_verify(&b.k, msg.data(), msg.size(), parsed, sizeof(*parsed) - 1), -1);
        // Both entry points demand the exact structure size. verify answers -1 and sign_get -2,
        // and each logs once.
        EXPECT_EQ(a.k.sign_get(&a.k, msg.data(), msg.size(), parsed, sizeof(*parsed) - 1), -2);
        EXPECT_EQ(log.count("Bad signature size"), 2u);
        // An empty message is refused with -1 before signing.
        EXPECT_EQ(a.k.sign_get(&a.k, msg.data(), 0, parsed, sizeof(*parsed)), -1);
        EXPECT_TRUE(log.contains("Sanity check error"));
        // The check accepted a changed reserved field, but verification compares the signature's
        // parameters with the key's and refuses with -3.
        parsed->params.spx_reserved = 1;
        EXPECT_EQ(b.k.sign_verify(&b.k, msg.data(), msg.size(), parsed, sizeof(*parsed)), -3);
        EXPECT_TRUE(log.contains("Sphincs key params have not equal sign params"));
    }
    sphincsplus_signature_delete(parsed);
    // The delete call releases what the structure holds, and the structure itself came from the
    // reader's allocation, so it is freed separately.
    free(parsed);

    auto *pk = (sphincsplus_public_key_t *)qel_enc_sig_sphincsplus_read_public_key(pa.data(), pa.size());
    auto *sk = (sphincsplus_private_key_t *)qel_enc_sig_sphincsplus_read_private_key(sa.data(), sa.size());
    ASSERT_TRUE(pk && sk);
    // The parsed private key matches a's key bytes, all 64 of them.
    EXPECT_EQ(0, memcmp(sk->data, ((sphincsplus_private_key_t *)a.k.priv_key_data)->data, 64));
    EXPECT_EQ(+pk->params.spx_config, 7u);
    sphincsplus_private_and_public_keys_delete(sk, pk);
}

// Signed messages through enc_na / dec_na, and the opener's output capacity.
TEST(SphincsplusKey, SignedMessagesOpenOnlyIntoRoomForTheWholeMessage)
{
    Key a("signed messages");
    Bytes msg(100, 0x77);
    Sig s;
    // enc_na returns the signed length, signature plus message: 17088 + 100 = 17188.
    ASSERT_EQ(a.k.enc_na(&a.k, msg.data(), msg.size(), &s.s, 17088), 17188u);
    EXPECT_EQ(s.s.sig_len, 17188u);
    Bytes out(17088 + 200, 0xee);
    // Capacity 17088 is enough for a 100-byte message. The result is the message length.
    EXPECT_EQ(a.k.dec_na(&a.k, &s.s, sizeof(s.s), out.data(), 17088), 100u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), msg);

    // The capacity is checked against the message the signature carries, before writing.
    Sig big;
    Bytes long_msg(17100, 0x11);
    ASSERT_EQ(a.k.enc_na(&a.k, long_msg.data(), long_msg.size(), &big.s, 17088), 17088u + 17100u);
    // Capacity 17088 is passed, which is below the 17100 bytes this signature carries, so the
    // opener must refuse rather than write.
    Bytes small(17088 + 11, 0xee);
    {
        SdkLogCapture log;
        EXPECT_EQ(a.k.dec_na(&a.k, &big.s, sizeof(big.s), small.data(), 17088), 0u);
        // A capacity of 17087 is one short of the signature itself, so enc_na returns 0.
        EXPECT_EQ(a.k.enc_na(&a.k, msg.data(), msg.size(), &s.s, 17087), 0u);
        EXPECT_EQ(log.count("Bad signature size"), 2u);
    }
    EXPECT_EQ(small[0], 0xee) << "nothing written into a buffer too small";
    Bytes roomy(17100);
    // Capacity equal to the carried message length, 17100, is enough.
    EXPECT_EQ(a.k.dec_na(&a.k, &big.s, sizeof(big.s), roomy.data(), roomy.size()), 17100u);

    // Changing one signature byte makes the open fail with 0, even with room for the output.
    big.s.sig_data[40] ^= 1;
    SdkLogCapture log;
    EXPECT_EQ(a.k.dec_na(&a.k, &big.s, sizeof(big.s), roomy.data(), roomy.size()), 0u);
    EXPECT_TRUE(log.contains("Failed to verify signature"));
}

// The decode entry takes a signature structure, not bytes: input of any other size is
// refused before a field of it is read, whether it comes straight or through qel_enc_decode.
TEST(SphincsplusKey, OpeningRefusesInputThatIsNotASignatureStructure)
{
    Key a("structure only");
    Bytes msg(10, 0x42);
    Sig s;
    // 17098 = 17088 + 10, the signature plus the 10-byte message.
    ASSERT_EQ(a.k.enc_na(&a.k, msg.data(), msg.size(), &s.s, 17088), 17098u);
    Bytes out(17088);
    // The generic decode with RAW reaches the same opener as dec_na and returns the message
    // length.
    EXPECT_EQ(qel_enc_decode(&a.k, &s.s, sizeof(s.s), out.data(), out.size(), QEL_ENC_DATA_TYPE_RAW), 10u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), msg);
    for (size_t size : {sizeof(s.s) - 1, sizeof(s.s) + 1}) {
        SdkLogCapture log;
        EXPECT_EQ(qel_enc_decode(&a.k, &s.s, size, out.data(), out.size(), QEL_ENC_DATA_TYPE_RAW), 0u) << size;
        EXPECT_TRUE(log.contains("Not a signature structure")) << size;
    }
    // Outside bytes shorter than the structure: nothing past them is read (checked under ASan).
    for (size_t size : {size_t(1), size_t(8), sizeof(s.s) / 2}) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        memset(bytes.get(), 0xff, size);
        EXPECT_EQ(qel_enc_decode(&a.k, bytes.get(), size, out.data(), out.size(), QEL_ENC_DATA_TYPE_RAW), 0u) << size;
        EXPECT_EQ(a.k.dec_na(&a.k, bytes.get(), size, out.data(), out.size()), 0u) << size;
    }
}

// Stores the low width bytes of v at off, least significant first, with no bounds check. For
// example, v=146 with width 8 writes 0x92 and then seven zero bytes.
void putLe(Bytes &b, size_t off, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; i++)
        b[off + i] = (uint8_t)(v >> (8 * i));
}

// Readers get outside bytes: each malformed form gives NULL with its message.
TEST(SphincsplusKey, ReadersRefuseFormsThatDisagreeWithTheirBytes)
{
    Key a("readers");
    Bytes msg(32, 3);
    Sig s;
    ASSERT_EQ(a.k.sign_get(&a.k, msg.data(), msg.size(), &s.s, sizeof(s.s)), 0);
    size_t n = 0;
    const Bytes pub = take(qel_enc_sig_sphincsplus_write_public_key(a.k.pub_key_data, &n), n);
    const Bytes priv = take(qel_enc_sig_sphincsplus_write_private_key(a.k.priv_key_data, &n), n);
    const Bytes sig = take(qel_enc_sig_sphincsplus_write_signature(&s.s, &n), n);

    using Reader = void *(*)(const uint8_t *, size_t);
    auto with = [](Bytes b, const std::function<void(Bytes &)> &f) {
        f(b);
        return b;
    };
    // Truncates or zero-extends the form and rewrites its 8-byte total to the new size, so only
    // the inner lengths disagree with the buffer.
    auto resized = [](Bytes b, size_t size) {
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
        {"public, 80 bytes", qel_enc_sig_sphincsplus_read_public_key, resized(pub, 80), "Sanity check error"},
        {"public, 81 bytes", qel_enc_sig_sphincsplus_read_public_key, resized(pub, 81), "Memory allocation error"},
        {"public, key one short", qel_enc_sig_sphincsplus_read_public_key, resized(pub, 112),
         "::read_public_key() l_pkey_len 31 is not equal to expected size 32"},
        {"private, key one long", qel_enc_sig_sphincsplus_read_private_key, resized(priv, 146),
         "::read_private_key() l_pkey_len 65 is not equal to expected size 64"},
        {"private, total one off", qel_enc_sig_sphincsplus_read_private_key,
         with(priv, [](Bytes &b) { putLe(b, 0, 146, 8); }), "::read_private_key() total length 146"},
        {"signature, 88 bytes", qel_enc_sig_sphincsplus_read_signature, resized(sig, 88), "Sanity check error"},
        {"signature, 89 bytes", qel_enc_sig_sphincsplus_read_signature, resized(sig, 89), "Memory allocation error"},
        {"signature, header byte changed", qel_enc_sig_sphincsplus_read_signature,
         with(sig, [](Bytes &b) { b[8 + 20] ^= 1; }), "Error deserialise signature, err code -2"},
        {"signature, sig_len past the end", qel_enc_sig_sphincsplus_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 81, 17089, 8); }), "::read_signature() total 17177 and sig_len 17089"},
        {"signature, sig_len short of the end", qel_enc_sig_sphincsplus_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 81, 17000, 8); }), "::read_signature() total 17177 and sig_len 17000"},
        {"signature, huge sig_len", qel_enc_sig_sphincsplus_read_signature,
         with(sig, [](Bytes &b) { putLe(b, 81, UINT64_MAX, 8); }), "::read_signature() total"},
    };
    for (const Case &c : cases) {
        SdkLogCapture log;
        EXPECT_EQ(c.read(c.buf.data(), c.buf.size()), nullptr) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what;
    }
    SdkLogCapture log;
    // A null buffer, a null write and a null delete each log the sanity message, giving the count
    // of 3.
    EXPECT_EQ(qel_enc_sig_sphincsplus_read_signature(nullptr, 200), nullptr);
    EXPECT_EQ(qel_enc_sig_sphincsplus_write_signature(nullptr, &n), nullptr);
    // The writer sets n to 0 when it refuses.
    EXPECT_EQ(n, 0u);
    sphincsplus_signature_delete(nullptr);
    EXPECT_EQ(log.count("Sanity check error"), 3u);
}

// Lets unique_ptr release registry-made keys through qel_enc_key_delete.
struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;

// The key object as the signature container drives it, and a whole-key copy.
TEST(SphincsplusKey, SignsAndVerifiesThroughTheRegistry)
{
    const char seed[] = "registry";
    // sizeof(seed) counts the terminating NUL, so 9 seed bytes are used.
    KeyPtr a(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, "x", 1, seed, sizeof(seed), 5));
    ASSERT_TRUE(a && a->priv_key_data);
    EXPECT_EQ(a->enc_na, qel_enc_sig_sphincsplus_get_sign_msg);
    EXPECT_EQ(qel_enc_ser_pub_key_size(a.get()), 113u);
    EXPECT_EQ(qel_enc_ser_priv_key_size(a.get()), 145u);
    // Through the registry, the unserialised signature is the full structure, matching what
    // sign_get expects as its size.
    uint64_t sig_size = qel_enc_calc_signature_unserialized_size(a.get());
    ASSERT_EQ(sig_size, sizeof(sphincsplus_signature_t));
    Bytes hash(32, 0x21);
    void *sig = calloc(1, sig_size);
    ASSERT_EQ(a->sign_get(a.get(), hash.data(), hash.size(), sig, sig_size), 0);
    size_t n = 0;
    // The registry serialiser produces the same 17177-byte form as the type's own writer.
    Bytes ser = take(qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, sig, &n), n);
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, sig);
    EXPECT_EQ(ser.size(), 17177u);

    KeyPtr copy(qel_enc_key_dup(a.get()));
    ASSERT_TRUE(copy && copy->pub_key_data);
    Bytes pub = take(qel_enc_key_serialize_pub_key(a.get(), &n), n);
    KeyPtr v(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS));
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(v.get(), pub.data(), pub.size()), 0);
    // A second load into a key that already holds a public key also returns 0.
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(v.get(), pub.data(), pub.size()), 0);
    // Passed by address to the deserialiser. Its value after the call is the size handed to
    // sign_verify.
    size_t parsed_size = ser.size();
    void *parsed = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, ser.data(), &parsed_size);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(v->sign_verify(v.get(), hash.data(), hash.size(), parsed, parsed_size), 0);
    // The duplicated key verifies independently of a.
    EXPECT_EQ(copy->sign_verify(copy.get(), hash.data(), hash.size(), parsed, parsed_size), 0);
    hash[0] ^= 0x80;
    EXPECT_NE(v->sign_verify(v.get(), hash.data(), hash.size(), parsed, parsed_size), 0);
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS, parsed);
}

} // namespace
