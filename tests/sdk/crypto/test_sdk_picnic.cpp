// PICNIC: the six parameter sets against the published answers (keys from the answer
// generator, deterministic signatures byte for byte), verification and its refusals, and the
// key type's sizes, set choice, inheritor and update.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_enc_picnic.h"
#include "qel_keccak.h"
#include "qel_picnic.h"
#include "sdk_log_capture.h"

namespace {

// Owns a picnic_signature from picnic_allocateSignature and frees it through picnic_freeSignature.
struct SigDeleter {
    void operator()(picnic_signature *s) const { picnic_freeSignature(s); }
};
using SigPtr = std::unique_ptr<picnic_signature, SigDeleter>;

// One answer file per parameter set, holding the set number, the file name prefix and the expected
// digest.
struct SetFile {
    uint32_t set;
    const char *name;
    const char *digest; // whole 100-entry file
};

const SetFile kSets[] = {
    {1, "picnicl1fs", "2c7f86d19da10ac02b4a17a9122a5bbeced6e04a31bbfdd219a2d9c606d0a1ba"},
    {2, "picnicl1ur", "e1e97b484cd27e0528e43e85a064443b8076674096f325b0260d87fd9671c64f"},
    {3, "picnicl3fs", "7e59ed76ef2a67be751043bde8e411b49644cd016d9bcbfa7305b3ceb9d9fad3"},
    {4, "picnicl3ur", "9dcbef73ef4facc7c224a825343c3e2c565cb07dddcf9fef752bbe2cd050cc5d"},
    {5, "picnicl5fs", "3f594f0179f93a60f302426c1810ab3830e2bb8b49e92c8f21b954bf08cb2bea"},
    {6, "picnicl5ur", "851b0fcb47998a9005a387620ab51df568d042217e58621869a7c6b74836189b"},
};

// Looks up the parameters for a set. A failed lookup is reported through EXPECT and returns the
// zeroed struct.
picnic_params paramsOf(uint32_t set)
{
    picnic_params p{};
    EXPECT_EQ(picnic_get_param_set(set, &p), 0);
    return p;
}

// The key type's 68-byte public key from the answer files' form: set byte || p || C.
Bytes publicFromAnswer(const Bytes &pk, const picnic_params &p)
{
    // The key blob holds a 4-byte little-endian set number, then 32-byte plaintext and ciphertext
    // blocks, each using state_bytes with zeros after. The answer pk is the set byte, p and C,
    // each state_bytes long; at L1 its 33 bytes spread into the 68. Copying only byte 0 is enough
    // because the set fits one byte and the other three stay zero.
    Bytes pub(PICNIC_PUBLIC_KEY_BYTES, 0);
    pub[0] = pk[0];
    memcpy(&pub[PICNIC_PUB_PLAINTEXT], &pk[1], p.state_bytes);
    memcpy(&pub[PICNIC_PUB_CIPHERTEXT], &pk[1 + p.state_bytes], p.state_bytes);
    return pub;
}

// Signs into a buffer of the set's maximum; the signature's bytes.
Bytes signBytes(const uint8_t *priv, const Bytes &msg, const picnic_params &p)
{
    SigPtr sig(picnic_allocateSignature(&p));
    Bytes out(p.max_signature, 0);
    // picnic_sign takes the secret key, then the ciphertext and plaintext copied inside the
    // private key's public part. An empty result marks a failure to allocate, sign or serialise.
    if (!sig || picnic_sign(priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_PUBLIC + PICNIC_PUB_CIPHERTEXT,
                            priv + PICNIC_PRIV_PUBLIC + PICNIC_PUB_PLAINTEXT, msg.data(), msg.size(), sig.get(), &p))
        return Bytes();
    int len = picnic_serializeSignature(sig.get(), out.data(), out.size(), &p);
    if (len <= 0)
        return Bytes();
    // The vector shrinks to the serialised length, which can be below max_signature.
    out.resize((size_t)len);
    return out;
}

// Returns -2 when allocation or deserialisation fails, otherwise picnic_verify's result, so tests
// can tell a malformed signature from one that merely does not verify.
int verifyBytes(const uint8_t *pub, const Bytes &msg, const uint8_t *sig, size_t sig_len, const picnic_params &p)
{
    SigPtr s(picnic_allocateSignature(&p));
    if (!s || picnic_deserializeSignature(s.get(), sig, sig_len, &p))
        return -2;
    return picnic_verify(s.get(), pub + PICNIC_PUB_CIPHERTEXT, pub + PICNIC_PUB_PLAINTEXT, msg.data(), msg.size(), &p);
}

// Key pair from randombytes() and the signed message in the answer files' form.
kat::SignOutput runEntry(uint32_t set, const Bytes &msg)
{
    picnic_params p = paramsOf(set);
    uint8_t priv[PICNIC_PRIVATE_KEY_BYTES], pub[PICNIC_PUBLIC_KEY_BYTES];
    kat::SignOutput out;
    // With no seed the keys come from randombytes(), which the caller points at the answer entry's
    // DRBG.
    if (picnic_keys_gen(priv, pub, set, nullptr, 0))
        return out;
    const uint8_t *pt = pub + PICNIC_PUB_PLAINTEXT, *ct = pub + PICNIC_PUB_CIPHERTEXT;
    // The answer pk is the set byte, the plaintext and the ciphertext, each state_bytes long.
    out.pk.push_back((uint8_t)set);
    out.pk.insert(out.pk.end(), pt, pt + p.state_bytes);
    out.pk.insert(out.pk.end(), ct, ct + p.state_bytes);
    // The answer sk is the set byte and the secret key, followed by the pk without its set byte.
    out.sk.push_back((uint8_t)set);
    out.sk.insert(out.sk.end(), priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_KEY + p.state_bytes);
    out.sk.insert(out.sk.end(), out.pk.begin() + 1, out.pk.end());
    Bytes sig = signBytes(priv, msg, p);
    // sm starts with the signature length as 4 little-endian bytes, then the message, then the
    // signature; a length of 0x12345 gives 45 23 01 00.
    uint32_t len = (uint32_t)sig.size();
    for (int i = 0; i < 4; i++)
        out.sm.push_back((uint8_t)(len >> (8 * i)));
    out.sm.insert(out.sm.end(), msg.begin(), msg.end());
    out.sm.insert(out.sm.end(), sig.begin(), sig.end());
    return out;
}

TEST(Picnic, KnownAnswersMatchByteForByteAndVerify)
{
    // Only the first two entries of each file are checked here; whole files are covered by the
    // digest test.
    for (const SetFile &set : kSets) {
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/picnic-r1/" + set.name + "_PQCsignKAT.first2.rsp");
        ASSERT_EQ(rsp.entries.size(), 2u) << set.name;
        EXPECT_EQ(rsp.header, set.name);
        picnic_params p = paramsOf(set.set);
        for (const kat::Entry &e : rsp.entries) {
            SCOPED_TRACE(std::string(set.name) + " count " + e.at("count"));
            Bytes msg = kat::unhex(e.at("msg"));
            kat::SignOutput out;
            {
                // Inside these braces randomness comes from the entry's seed, so the key pair
                // matches the answer.
                kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
                out = runEntry(set.set, msg);
            }
            EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
            EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
            EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
            EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

            // The published signature verifies here; one flipped bit anywhere in it does not.
            Bytes pub = publicFromAnswer(kat::unhex(e.at("pk")), p), sm = kat::unhex(e.at("sm"));
            // The signature follows the 4-byte length and the message.
            const uint8_t *sig = sm.data() + 4 + msg.size();
            size_t sig_len = sm.size() - 4 - msg.size();
            EXPECT_EQ(verifyBytes(pub.data(), msg, sig, sig_len, p), 0);
            // Flips a bit at the first byte, just past the challenge bytes, in the middle, and at
            // the last byte.
            for (size_t at : {(size_t)0, (size_t)p.challenge_bytes + 3, sig_len / 2, sig_len - 1}) {
                Bytes bad(sig, sig + sig_len);
                bad[at] ^= 0x10;
                EXPECT_NE(verifyBytes(pub.data(), msg, bad.data(), bad.size(), p), 0) << "byte " << at;
            }
            Bytes other = msg;
            other[0] ^= 1;
            // A changed message still deserialises but fails picnic_verify, so the result is -1,
            // not -2.
            EXPECT_EQ(verifyBytes(pub.data(), other, sig, sig_len, p), -1);
        }
    }
}

TEST(Picnic, WholeAnswerFilesMatchTheirDigests)
{
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised build without sanitizers";
    for (const SetFile &set : kSets)
        EXPECT_EQ(kat::signFileSha256(set.name, 100, [&](const Bytes &msg) { return runEntry(set.set, msg); }),
                  set.digest)
            << set.name;
}

TEST(Picnic, ParameterTableAndRefusals)
{
    // These are the maximum signature sizes for sets 1 to 6, in order.
    const size_t maxima[] = {34000, 53929, 76740, 121813, 132824, 209474};
    for (uint32_t set = 1; set <= 6; set++)
        EXPECT_EQ(picnic_signature_size(set), maxima[set - 1]) << set;
    // Sets 0 and 7 lie outside the table and get the largest size, that of set 6.
    EXPECT_EQ(picnic_signature_size(0), 209474u);
    EXPECT_EQ(picnic_signature_size(7), 209474u);

    picnic_params p{};
    // The refusal message goes to stderr, which is captured to check its text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(picnic_get_param_set(7, &p), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": Unsupported Picnic parameter set (7). \n"),
              std::string::npos);
    uint8_t priv[PICNIC_PRIVATE_KEY_BYTES], pub[PICNIC_PUBLIC_KEY_BYTES];
    testing::internal::CaptureStderr();
    // Set 0 is refused for key generation; stderr is captured here only to discard its output.
    EXPECT_EQ(picnic_keys_gen(priv, pub, 0, "s", 1), -1);
    testing::internal::GetCapturedStderr();

    // Pairs: valid, another set in one key, a changed ciphertext bit, a missing key.
    ASSERT_EQ(picnic_keys_gen(priv, pub, 3, "seed", 4), 0);
    EXPECT_EQ(picnic_validate_keypair(priv, pub), 0);
    Bytes other(pub, pub + sizeof(pub));
    // Byte 0 is the low byte of the set number, so 4 names a set other than the private key's 3.
    other[0] = 4;
    EXPECT_EQ(picnic_validate_keypair(priv, other.data()), -1);
    other = Bytes(pub, pub + sizeof(pub));
    other[PICNIC_PUB_CIPHERTEXT + 23] ^= 1;
    EXPECT_EQ(picnic_validate_keypair(priv, other.data()), -1);
    EXPECT_EQ(picnic_validate_keypair(priv, nullptr), -1);

    // A signature reader fed too few bytes, an invalid challenge or a set spare bit.
    p = paramsOf(3);
    Bytes sig = signBytes(priv, Bytes(5, 1), p);
    ASSERT_FALSE(sig.empty());
    // No proof is made for a key that does not encrypt the plaintext to the ciphertext.
    Bytes wrong(priv, priv + sizeof(priv));
    // Flipping one secret-key bit breaks the pair, so signing must refuse.
    wrong[PICNIC_PRIV_KEY + 5] ^= 0x20;
    EXPECT_TRUE(signBytes(wrong.data(), Bytes(5, 1), p).empty());
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), sig.data(), sig.size(), p), 0);
    // A signature one byte short, or shorter than the challenge, fails deserialisation with -2.
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), sig.data(), sig.size() - 1, p), -2);
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), sig.data(), p.challenge_bytes - 1, p), -2);
    Bytes bad = sig;
    bad[0] |= 0xC0; // repetition 0 gets the challenge 3
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), bad.data(), bad.size(), p), -2);
    bad = sig;
    bad[p.challenge_bytes - 1] |= 1; // 658 challenge bits in 83 bytes: the last bit is spare
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), bad.data(), bad.size(), p), -2);
    // Trailing bytes are accepted; a buffer too small for the signature is refused.
    bad = sig;
    // Padding with zeros up to max_signature+10 still verifies, since the reader ignores bytes
    // after the signature.
    bad.resize(p.max_signature + 10, 0);
    EXPECT_EQ(verifyBytes(pub, Bytes(5, 1), bad.data(), bad.size(), p), 0);
    SigPtr s(picnic_allocateSignature(&p));
    ASSERT_EQ(picnic_deserializeSignature(s.get(), sig.data(), sig.size(), &p), 0);
    // Serialising needs room for the whole signature: one byte less is refused, and the exact size
    // returns the length.
    EXPECT_EQ(picnic_serializeSignature(s.get(), bad.data(), sig.size() - 1, &p), -1);
    EXPECT_EQ(picnic_serializeSignature(s.get(), bad.data(), sig.size(), &p), (int)sig.size());
    picnic_params q = paramsOf(4);
    EXPECT_EQ(picnic_serializeSignature(s.get(), bad.data(), bad.size(), &q), -1); // made for set 3
}

// Reads the key's set from the first 4 inheritor bytes, little-endian. The top byte is widened to
// uint32_t before the 24-bit shift, so a byte of 128 or more cannot overflow int.
uint32_t inheritorSet(const qel_enc_key *k)
{
    const uint8_t *b = static_cast<const uint8_t *>(k->_inheritor);
    return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
}

KeyPtr picnicKey(const Bytes &seed)
{
    // An empty seed is passed as null with size 0, taking the unseeded path.
    return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_PICNIC, nullptr, 0,
                                           seed.empty() ? nullptr : seed.data(), seed.size(), 0));
}

int keySign(qel_enc_key *k, const Bytes &msg, Bytes &sig)
{
    // Signs through the key's own sign_get, giving it the buffer's whole size as room.
    return k->sign_get(k, msg.data(), msg.size(), sig.data(), sig.size());
}

int keyVerify(qel_enc_key *k, const Bytes &msg, Bytes &sig)
{
    return k->sign_verify(k, msg.data(), msg.size(), sig.data(), sig.size());
}

TEST(PicnicKey, WithoutSeedSetOneAndItsSizes)
{
    KeyPtr k = picnicKey(Bytes());
    ASSERT_TRUE(k);
    ASSERT_EQ(k->priv_key_data_size, (size_t)PICNIC_PRIVATE_KEY_BYTES);
    ASSERT_EQ(k->pub_key_data_size, (size_t)PICNIC_PUBLIC_KEY_BYTES);
    ASSERT_EQ(k->_inheritor_size, (size_t)QEL_PICNIC_INHERITOR_SIZE);
    // Without a seed the key uses set 1, whose maximum signature is 34000 bytes.
    EXPECT_EQ(inheritorSet(k.get()), 1u);
    EXPECT_EQ(qel_enc_calc_signature_unserialized_size(k.get()), 34000u);
    Bytes priv = keyPriv(k.get()), pub = keyPub(k.get());
    EXPECT_EQ(Bytes(pub.begin(), pub.begin() + 4), Bytes({1, 0, 0, 0}));
    // The private key ends with a full copy of the public key.
    EXPECT_EQ(Bytes(priv.begin() + PICNIC_PRIV_PUBLIC, priv.end()), pub);
    // Only 16 bytes of each 32-byte block are used at L1.
    EXPECT_EQ(Bytes(pub.begin() + PICNIC_PUB_PLAINTEXT + 16, pub.begin() + PICNIC_PUB_CIPHERTEXT), Bytes(16, 0));
    EXPECT_EQ(Bytes(pub.begin() + PICNIC_PUB_CIPHERTEXT + 16, pub.end()), Bytes(16, 0));
    // The key has no encrypt or decrypt entries, so it can only sign and verify.
    EXPECT_EQ(k->enc_na, nullptr);
    EXPECT_EQ(k->dec_na, nullptr);

    // Deleting clears the key's buffers and sizes in place, leaving the struct itself.
    qel_enc_sig_picnic_key_delete(k.get());
    EXPECT_EQ(k->priv_key_data, nullptr);
    EXPECT_EQ(k->pub_key_data, nullptr);
    EXPECT_EQ(k->_inheritor, nullptr);
    EXPECT_EQ(k->priv_key_data_size + k->pub_key_data_size + k->_inheritor_size, 0u);
    EXPECT_EQ(qel_enc_sig_picnic_deser_sig_size(nullptr), 0u);
}

TEST(PicnicKey, SeedChoosesTheSetAndEverySetSignsAndVerifies)
{
    const Bytes msg = cryptoPattern(100);
    // First seed byte mod 6 + 1: 6 gives set 1, 97 set 2 (L1-UR), 2 set 3 ...
    for (uint8_t first : {6, 97, 2, 3, 4, 5}) {
        const uint32_t set = first % 6 + 1;
        SCOPED_TRACE(set);
        const Bytes seed = {first, 'p', 'i', 'c'};
        // Two keys from the same seed must match byte for byte.
        KeyPtr a = picnicKey(seed), b = picnicKey(seed);
        ASSERT_TRUE(a && b && a->priv_key_data && b->pub_key_data);
        EXPECT_EQ(keyPriv(a.get()), keyPriv(b.get()));
        EXPECT_EQ(keyPub(a.get()), keyPub(b.get()));
        EXPECT_EQ(inheritorSet(a.get()), set);
        picnic_params p = paramsOf(set);
        // The private key is SHAKE-128 of the seed (SHA3-256 at L5); the plaintext differs.
        Bytes expect(32, 0);
        if (p.state_bytes == 32)
            qel_sha3_256(expect.data(), seed.data(), seed.size());
        else
            qel_shake128(expect.data(), p.state_bytes, seed.data(), seed.size());
        const uint8_t *priv = static_cast<const uint8_t *>(a->priv_key_data);
        EXPECT_EQ(Bytes(priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_KEY + 32), expect);
        // The plaintext in the public part is not the secret key itself.
        EXPECT_NE(0, memcmp(priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_PUBLIC + PICNIC_PUB_PLAINTEXT, p.state_bytes));

        const size_t size = qel_enc_calc_signature_unserialized_size(a.get());
        ASSERT_EQ(size, p.max_signature);
        // sig starts filled with 0xAA, so zeros found after a Fiat-Shamir signature were written
        // by the signer.
        Bytes sig(size, 0xAA), again(size, 0);
        ASSERT_EQ(keySign(a.get(), msg, sig), 0);
        ASSERT_EQ(keySign(a.get(), msg, again), 0);
        EXPECT_EQ(sig, again) << "signing is deterministic";
        // Unruh signatures fill the buffer; Fiat-Shamir ones leave zeros after them.
        if (!p.unruh) {
            EXPECT_EQ(Bytes(sig.end() - p.state_bytes, sig.end()), Bytes(p.state_bytes, 0));
        }
        EXPECT_EQ(keyVerify(b.get(), msg, sig), 0);

        Bytes bad = sig;
        bad[size / 3] ^= 4;
        EXPECT_EQ(keyVerify(b.get(), msg, bad), -1);
        Bytes other = msg;
        other.back() ^= 1;
        EXPECT_EQ(keyVerify(b.get(), other, sig), -1);
        // A buffer one byte short of the maximum (Unruh), or only one byte past the challenge
        // (Fiat-Shamir), is too small, so signing refuses.
        Bytes shorter(p.unruh ? size - 1 : p.challenge_bytes + 1);
        EXPECT_EQ(keySign(a.get(), msg, shorter), -1);
    }
}

TEST(PicnicKey, RefusesWithoutAUsableInheritorOrKeyParts)
{
    // Seed byte 0 gives 0 % 6 + 1, which is set 1.
    KeyPtr k = picnicKey(Bytes{0});
    ASSERT_TRUE(k && k->priv_key_data);
    const Bytes msg = {1, 2, 3};
    Bytes sig(qel_enc_calc_signature_unserialized_size(k.get()));
    ASSERT_EQ(keySign(k.get(), msg, sig), 0);
    uint8_t *inh = static_cast<uint8_t *>(k->_inheritor);

    // 0 and 7 both lie outside sets 1 to 6.
    for (uint8_t value : {0, 7}) {
        SdkLogCapture cap;
        inh[0] = value;
        EXPECT_EQ(keySign(k.get(), msg, sig), -1) << +value;
        EXPECT_EQ(keyVerify(k.get(), msg, sig), -1) << +value;
        EXPECT_TRUE(cryptoLogged(sdkTakeLog(cap, "qel_enc_picnic_sig"), "Sanity check error")) << +value;
        // With no valid set, the size falls back to the largest, 209474.
        EXPECT_EQ(qel_enc_calc_signature_unserialized_size(k.get()), 209474u);
    }
    // Restoring set 1 makes the unchanged signature verify again, so the set byte alone caused the
    // failures.
    inh[0] = 1;
    EXPECT_EQ(keyVerify(k.get(), msg, sig), 0);

    // An inheritor of another length is never read as a set.
    k->_inheritor_size = 2;
    EXPECT_EQ(keySign(k.get(), msg, sig), -1);
    EXPECT_EQ(keyVerify(k.get(), msg, sig), -1);
    EXPECT_EQ(qel_enc_calc_signature_unserialized_size(k.get()), 209474u);
    k->_inheritor_size = 4;

    // Nor are key parts of other lengths.
    k->priv_key_data_size--;
    EXPECT_EQ(keySign(k.get(), msg, sig), -1);
    k->priv_key_data_size++;
    k->pub_key_data_size--;
    EXPECT_EQ(keyVerify(k.get(), msg, sig), -1);
    k->pub_key_data_size++;
    EXPECT_EQ(keyVerify(k.get(), msg, sig), 0);
    // A null message or a null signature is refused.
    EXPECT_EQ(k->sign_get(k.get(), nullptr, 3, sig.data(), sig.size()), -1);
    EXPECT_EQ(k->sign_verify(k.get(), msg.data(), msg.size(), nullptr, 0), -1);
}

TEST(PicnicKey, ParsedKeysGetTheirSetBackAndMismatchedPairsAreRefused)
{
    KeyPtr a = picnicKey(Bytes{2, 'a'}), c = picnicKey(Bytes{2, 'c'}); // set 3
    ASSERT_TRUE(a && c && a->priv_key_data && c->priv_key_data);
    const Bytes msg = {9, 8, 7};
    Bytes sig(qel_enc_calc_signature_unserialized_size(a.get()));
    ASSERT_EQ(keySign(a.get(), msg, sig), 0);

    // A whole key round trip keeps the set and signs as the original.
    KeyPtr copy(qel_enc_key_dup(a.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(inheritorSet(copy.get()), 3u);
    Bytes sig2(sig.size());
    ASSERT_EQ(keySign(copy.get(), msg, sig2), 0);
    // Signing is deterministic, so the copy's signature equals the original's.
    EXPECT_EQ(sig2, sig);

    // A serialised key without its inheritor gets the set from its parts; one with a
    // 2-byte inheritor parses, but does not sign or verify.
    size_t size = 0;
    uint8_t *raw = qel_enc_key_serialize(a.get(), &size);
    ASSERT_TRUE(raw);
    Bytes blob(raw, raw + size);
    free(raw);
    for (uint8_t r : {0, 2}) {
        SCOPED_TRACE(+r);
        // Drops the 4-byte inheritor, keeps r zero bytes in its place, and writes r at offset 24,
        // where the parsed inheritor length follows it. With 0 the set is rebuilt from the key
        // parts (size 4). With 2 the short inheritor stays and every use is refused.
        Bytes b(blob.begin(), blob.end() - 4 + r);
        b[24] = r;
        KeyPtr parsed(qel_enc_key_deserialize(b.data(), b.size()));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->_inheritor_size, r ? 2u : 4u);
        EXPECT_EQ(keyVerify(parsed.get(), msg, sig), r ? -1 : 0);
        EXPECT_EQ(keySign(parsed.get(), msg, sig2), r ? -1 : 0);
    }

    // A public key alone, as a signature container carries it, verifies.
    KeyPtr pubOnly(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_PICNIC));
    // The set comes back from the public blob's set bytes.
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(pubOnly.get(), a->pub_key_data, a->pub_key_data_size), 0);
    EXPECT_EQ(inheritorSet(pubOnly.get()), 3u);
    EXPECT_EQ(keyVerify(pubOnly.get(), msg, sig), 0);

    // Another key's private part does not match this public key: the refresh refuses it.
    SdkLogCapture cap;
    // Loading a foreign private part succeeds; the mismatch is found only by the update.
    ASSERT_EQ(qel_enc_key_deserialize_priv_key(pubOnly.get(), c->priv_key_data, c->priv_key_data_size), 0);
    EXPECT_EQ(qel_enc_key_update(pubOnly.get()), -1);
    EXPECT_TRUE(
        cryptoLogged(sdkTakeLog(cap, "qel_enc_picnic_sig"), "Picnic private key does not match its public key"));
    Bytes priv = keyPriv(a.get());
    priv[0] = 9; // a set that does not exist
    ASSERT_EQ(qel_enc_key_deserialize_priv_key(pubOnly.get(), priv.data(), priv.size()), 0);
    EXPECT_EQ(qel_enc_key_update(pubOnly.get()), -1);
    // The key's own private part, with its set restored, passes the update.
    priv[0] = 3;
    ASSERT_EQ(qel_enc_key_deserialize_priv_key(pubOnly.get(), priv.data(), priv.size()), 0);
    EXPECT_EQ(qel_enc_key_update(pubOnly.get()), 0);
    // A null key is accepted by the update, which returns 0.
    EXPECT_EQ(qel_enc_sig_picnic_update(nullptr), 0);
}

} // namespace
