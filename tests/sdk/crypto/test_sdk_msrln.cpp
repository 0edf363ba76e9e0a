// MSRLN: the exchange's arithmetic and message layout, agreement, the key object's checks, a
// pinned vector, and the server session's use with SALSA2012.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "crypto_test_util.h"
#include "kat_drbg.h"
#include "msrln_core.h"
#include "qel_enc_msrln.h"
#include "qel_enc_salsa2012.h"

namespace {

// Modulus for every coefficient in these tests; parsed and transformed values are expected in [0,
// kQ).
constexpr int32_t kQ = 12289;

// Fresh MSRLN initiator with no seed, id or size; KeyPtr owns and frees it.
KeyPtr initiator() { return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_MSRLN, nullptr, 0, nullptr, 0, 0)); }

// Runs the responder against msg: the reply, or empty when it refused.
Bytes respond(qel_enc_key *bob, const Bytes &msg)
{
    // The responder allocates the reply; a refusal leaves it null and gives an empty result, and
    // free(nullptr) is harmless.
    void *reply = nullptr;
    size_t n = bob->gen_bob_shared_key(bob, msg.data(), msg.size(), &reply);
    Bytes out;
    if (reply)
        out.assign(static_cast<uint8_t *>(reply), static_cast<uint8_t *>(reply) + n);
    free(reply);
    return out;
}

// Passes the initiator's own private data as the second argument; the return is the shared-key
// size, or 0 when the key or reply is refused.
size_t finish(qel_enc_key *alice, Bytes reply)
{
    return alice->gen_alice_shared_key(alice, alice->priv_key_data, reply.size(), reply.data());
}

std::string sha256(const Bytes &b)
{
    uint8_t d[32];
    SHA256(b.data(), b.size(), d);
    return kat::hex(d, sizeof(d));
}

// Square-and-multiply modulo kQ: powmod(3, 5) takes r = 3, then b = 81, then r = 243 = 3^5;
// products stay below kQ², which fits in int64_t.
int64_t powmod(int64_t b, int64_t e)
{
    int64_t r = 1;
    b %= kQ;
    for (; e; e >>= 1, b = b * b % kQ)
        if (e & 1)
            r = r * b % kQ;
    return r;
}

std::vector<int32_t> randomPoly(std::mt19937 &rng)
{
    // 1024 coefficients, each reduced into [0, kQ).
    std::vector<int32_t> p(1024);
    for (auto &c : p)
        c = (int32_t)(rng() % kQ);
    return p;
}

} // namespace

TEST(SdkMsrln, ParseOfTheCountingSeedBeginsWithTheKnownValues)
{
    uint8_t seed[32];
    for (int i = 0; i < 32; i++)
        seed[i] = (uint8_t)i;
    int32_t a[1024];
    // Seed bytes 0..31 are pinned to these first eight coefficients; every coefficient must also
    // be below kQ.
    ASSERT_EQ(CRYPTO_SUCCESS, MSRLN_generate_a(seed, sizeof(seed), 1024, a));
    const int32_t expect[] = {10758, 7478, 5880, 3534, 11200, 8485, 4234, 206};
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(expect[i], a[i]) << i;
    for (int32_t v : a)
        ASSERT_LT(v, kQ);
}

TEST(SdkMsrln, PackingsRoundTripAndLayTheBitsOutLeastSignificantFirst)
{
    std::mt19937 rng(7);
    std::vector<int32_t> c(1024), back(1024);
    for (auto &v : c)
        v = (int32_t)(rng() & 0x3FFF);
    c[0] = 0x3ABC;
    c[1] = 0x1235;
    c[2] = 0x2C71;
    c[3] = 0x0F0F;
    // 1024 coefficients × 14 bits / 8 = 1792 bytes.
    uint8_t packed[1792];
    MSRLN_pack14(c.data(), packed);
    // c0 = 0x3ABC, c1 = 0x1235, c2 = 0x2C71, c3 = 0x0F0F, 14 bits each, least significant first.
    uint64_t group = 0x3ABCull | 0x1235ull << 14 | 0x2C71ull << 28 | 0x0F0Full << 42;
    for (int b = 0; b < 7; b++)
        EXPECT_EQ((uint8_t)(group >> (8 * b)), packed[b]) << b;
    MSRLN_unpack14(packed, back.data());
    EXPECT_EQ(c, back);

    std::vector<int32_t> r(1024), rback(1024);
    for (auto &v : r)
        v = (int32_t)(rng() & 3);
    r[0] = 1, r[1] = 2, r[2] = 3, r[3] = 0;
    // 1024 two-bit values / 4 per byte = 256 bytes.
    uint8_t packed2[256];
    MSRLN_pack2(r.data(), packed2);
    // Four 2-bit values go into one byte lowest first: 1 + 2·4 + 3·16 + 0·64 = 57.
    EXPECT_EQ(1 + 4 * 2 + 16 * 3, packed2[0]);
    MSRLN_unpack2(packed2, rback.data());
    EXPECT_EQ(r, rback);
}

TEST(SdkMsrln, TransformMatchesItsDefinitionAndInverts)
{
    std::mt19937 rng(11);
    auto x = randomPoly(rng);
    auto t = x;
    MSRLN_ntt(t.data());
    // NTT(x)[i] = sum_j x_j 1945^((2 bitrev(i) + 1) j)
    for (int i : {0, 1, 2, 513, 1023}) {
        // rev is the 10-bit reversal of i: 1 gives 512, 2 gives 256, and 513 (bits 0 and 9) maps
        // to itself.
        int rev = 0;
        for (int b = 0; b < 10; b++)
            rev |= ((i >> b) & 1) << (9 - b);
        int64_t w = powmod(1945, 2 * rev + 1), wj = 1, sum = 0;
        // A direct sum over all 1024 terms for each chosen index; x[j]·wj stays below kQ² and fits
        // in int64_t.
        for (int j = 0; j < 1024; j++, wj = wj * w % kQ)
            sum = (sum + x[j] * wj) % kQ;
        EXPECT_EQ(sum, t[i]) << i;
    }
    MSRLN_intt(t.data());
    // Equality with x requires the inverse to give back fully reduced values, not just values
    // congruent modulo kQ.
    EXPECT_EQ(x, t);
}

TEST(SdkMsrln, StatusNames)
{
    EXPECT_STREQ("CRYPTO_SUCCESS", LatticeCrypto_get_error_message(CRYPTO_SUCCESS));
    EXPECT_STREQ("CRYPTO_ERROR_TOO_MANY_ITERATIONS", LatticeCrypto_get_error_message(CRYPTO_ERROR_TOO_MANY_ITERATIONS));
    // A status with no name gets the fallback text.
    EXPECT_STREQ("Unrecognized CRYPTO_STATUS", LatticeCrypto_get_error_message(static_cast<CRYPTO_STATUS>(9)));
}

TEST(SdkMsrln, FreshExchangesAgree)
{
    // Each of the 200 runs uses fresh keys, so a disagreement that only some inputs cause has many
    // chances to show.
    for (int i = 0; i < 200; i++) {
        KeyPtr alice = initiator();
        // 1824 = 1792 packed coefficients + 32 further bytes; the reply's 2048 = 1792 + 256 bytes
        // of 2-bit hints.
        ASSERT_EQ(1824u, alice->pub_key_data_size);
        ASSERT_EQ(4096u, alice->priv_key_data_size);
        KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
        Bytes reply = respond(bob.get(), keyPub(alice.get()));
        ASSERT_EQ(2048u, reply.size());
        EXPECT_EQ(nullptr, bob->pub_key_data);
        ASSERT_EQ(32u, finish(alice.get(), reply));
        ASSERT_EQ(32u, alice->priv_key_data_size);
        ASSERT_EQ(keyPriv(bob.get()), keyPriv(alice.get())) << "exchange " << i;
    }
}

TEST(SdkMsrln, AlteredHintsGiveAnotherKeyWithoutAnError)
{
    KeyPtr alice = initiator();
    KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
    Bytes reply = respond(bob.get(), keyPub(alice.get()));
    // Bytes from 1792 on are the 256 hint bytes; XOR with 0x55 changes every one.
    for (size_t i = 1792; i < reply.size(); i++)
        reply[i] ^= 0x55;
    ASSERT_EQ(32u, finish(alice.get(), reply));
    EXPECT_NE(keyPriv(bob.get()), keyPriv(alice.get()));
}

TEST(SdkMsrln, EachSideRefusesWrongSizesAndKeysItCannotUse)
{
    KeyPtr alice = initiator();
    Bytes msg = keyPub(alice.get());
    KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
    SdkLogCapture cap;
    // Empty, one byte short and one byte long are all refused by the responder, although the
    // initiator accepts a longer reply.
    for (size_t size : {0u, 1823u, 1825u}) {
        Bytes m(size, 1);
        if (size)
            std::memcpy(m.data(), msg.data(), std::min(size, msg.size()));
        EXPECT_TRUE(respond(bob.get(), m).empty()) << size;
        EXPECT_EQ(nullptr, bob->priv_key_data) << size;
    }
    Bytes reply = respond(bob.get(), msg);
    ASSERT_EQ(2048u, reply.size());
    Bytes secret = keyPriv(alice.get());
    Bytes shortReply(reply.begin(), reply.end() - 1);
    // A refused reply must leave the initiator's secret untouched, so a correct reply can still
    // finish the exchange.
    EXPECT_EQ(0u, finish(alice.get(), shortReply));
    EXPECT_EQ(secret, keyPriv(alice.get()));
    // A longer reply is accepted and its first 2048 bytes used.
    Bytes longer = reply;
    longer.push_back(0);
    ASSERT_EQ(32u, finish(alice.get(), longer));
    EXPECT_EQ(keyPriv(bob.get()), keyPriv(alice.get()));
    // Finished: the key holds 32 bytes, not a secret, and a second final step is refused.
    EXPECT_EQ(0u, finish(alice.get(), reply));
    EXPECT_EQ(keyPriv(bob.get()), keyPriv(alice.get()));
    EXPECT_TRUE(cryptoLogged(sdkTakeLog(cap, "qel_enc_msrln"), "Sanity check error"));
}

TEST(SdkMsrln, DuplicatedOrSerialisedInitiatorFinishesTheExchange)
{
    KeyPtr alice = initiator();
    // Copied before finishing, so the copy carries the 4096-byte secret and the same public
    // message.
    KeyPtr copy(qel_enc_key_dup(alice.get()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(keyPriv(alice.get()), keyPriv(copy.get()));
    EXPECT_EQ(keyPub(alice.get()), keyPub(copy.get()));
    KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
    Bytes reply = respond(bob.get(), keyPub(alice.get()));
    // The copy finishes first, and the original must still finish afterwards.
    ASSERT_EQ(32u, finish(copy.get(), reply));
    ASSERT_EQ(32u, finish(alice.get(), reply));
    EXPECT_EQ(keyPriv(bob.get()), keyPriv(copy.get()));
    EXPECT_EQ(keyPriv(bob.get()), keyPriv(alice.get()));
    // A finished key copies whole too.
    KeyPtr done(qel_enc_key_dup(alice.get()));
    EXPECT_EQ(keyPriv(alice.get()), keyPriv(done.get()));
}

TEST(SdkMsrln, ParsedKeyWithAShortSecretIsRefused)
{
    KeyPtr alice = initiator();
    size_t size = 0;
    uint8_t *ser = qel_enc_key_serialize(alice.get(), &size);
    ASSERT_NE(nullptr, ser);
    // Claim a 32-byte private part: the key is parsed but cannot finish.
    Bytes cut(ser, ser + 44 + 32);
    cut[8] = 32;
    cut[9] = cut[10] = 0;
    cut[16] = cut[17] = 0;
    free(ser);
    KeyPtr parsed(qel_enc_key_deserialize(cut.data(), cut.size()));
    ASSERT_NE(nullptr, parsed);
    KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
    Bytes reply = respond(bob.get(), keyPub(alice.get()));
    SdkLogCapture cap;
    EXPECT_EQ(0u, finish(parsed.get(), reply));
    // The refusal leaves the parsed 32-byte private part as it was.
    EXPECT_EQ(32u, parsed->priv_key_data_size);
}

// The values were checked against a separate naive model of the exchange (direct sums for the
// transforms) fed the same random bytes; any change here changes what the servers see.
TEST(SdkMsrln, PinnedExchangeUnderAFixedRandomSource)
{
    Bytes msg, reply, key;
    {
        // The scoped source fixes all random draws in this block and is released when the block
        // ends.
        kat::ScopedRandomSource source(kat::driverEntropy());
        KeyPtr alice = initiator();
        KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
        msg = keyPub(alice.get());
        reply = respond(bob.get(), msg);
        ASSERT_EQ(32u, finish(alice.get(), reply));
        key = keyPriv(alice.get());
        EXPECT_EQ(key, keyPriv(bob.get()));
    }
    EXPECT_EQ("061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7",
              kat::hex(Bytes(msg.begin() + 1792, msg.end())));
    // 14 bytes are the first 8 packed coefficients (8 × 14 bits).
    EXPECT_EQ("DC4464B71C0A47534204999D3C4F", kat::hex(Bytes(msg.begin(), msg.begin() + 14)));
    EXPECT_EQ("FD6FE4E37C28AA143992841492229F2EE23A1F514D81EA009D68DFD26E833E60", sha256(msg));
    EXPECT_EQ("89BE46B622C6E2C28BEA3BA0A3FA531892DC1A288EF1E37C8723BD3FA661C138", sha256(reply));
    EXPECT_EQ("083F092B2F5FF0EE3ADE5384D29021B3E86A939F9838368390C0C66FF8DBD711", kat::hex(key));
}

// The server session: the shared key and a key id give both sides the same SALSA2012 key.
TEST(SdkMsrln, BothSidesDeriveOneSessionKey)
{
    KeyPtr alice = initiator();
    KeyPtr bob(qel_enc_key_new(QEL_ENC_KEY_TYPE_MSRLN));
    Bytes reply = respond(bob.get(), keyPub(alice.get()));
    ASSERT_EQ(32u, finish(alice.get(), reply));
    const std::string keyId = "session-key-id-7";
    // Each side builds a SALSA2012 key from its 32-byte shared secret, the same key id and a key
    // size of 32.
    KeyPtr a(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, alice->priv_key_data, alice->priv_key_data_size,
                                      keyId.data(), keyId.size(), 32));
    KeyPtr b(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, bob->priv_key_data, bob->priv_key_data_size,
                                      keyId.data(), keyId.size(), 32));
    EXPECT_EQ(keyPriv(a.get()), keyPriv(b.get()));
    // Encrypting in both directions shows each key can read what the other wrote.
    for (auto [from, to] : {std::pair{a.get(), b.get()}, std::pair{b.get(), a.get()}}) {
        Bytes plain = cryptoPattern(300, 9);
        // The ciphertext is 8 bytes longer than the plaintext, and each call must use its whole
        // buffer.
        Bytes ct(plain.size() + 8), back(plain.size());
        ASSERT_EQ(ct.size(), from->enc_na(from, plain.data(), plain.size(), ct.data(), ct.size()));
        ASSERT_EQ(back.size(), to->dec_na(to, ct.data(), ct.size(), back.data(), back.size()));
        EXPECT_EQ(plain, back);
    }
    // Changing only the key id must change the derived key.
    KeyPtr other(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SALSA2012, bob->priv_key_data, bob->priv_key_data_size,
                                          "other", 5, 32));
    EXPECT_NE(keyPriv(a.get()), keyPriv(other.get()));
}
