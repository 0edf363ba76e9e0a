// SIG_RINGCT20: ring signatures of the three sets, the chain forgery the old arithmetic
// allowed, the key object's list handling and decode entries, the readers of the serialised
// forms, and ring keys and signatures through the key object's serialisers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel_enc_key.h"
#include "qel_enc_ringct20.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pair {
    ringct20_public_key_t pub{};
    ringct20_private_key_t priv{};
    explicit Pair(ringct20_kind_t kind) { EXPECT_EQ(ringct20_crypto_sign_keypair(&pub, &priv, kind), 0); }
    Pair(const Pair &) = delete;
    ~Pair() { ringct20_private_and_public_keys_delete(&priv, &pub); }
    Bytes entry() const
    {
        Bytes e(4 + NEWHOPE_RINGCT20_POLYBYTES);
        e[0] = (uint8_t)pub.kind;
        memcpy(e.data() + 4, pub.data, NEWHOPE_RINGCT20_POLYBYTES);
        return e;
    }
};

struct Sig {
    ringct20_signature_t sig{};
    Sig() = default;
    Sig(const Sig &) = delete;
    ~Sig() { ringct20_signature_delete(&sig); }
};

struct Params {
    ringct20_param_t p{};
    explicit Params(ringct20_kind_t kind) { EXPECT_EQ(ringct20_params_init(&p, kind), 0); }
    ~Params() { ringct20_params_free(&p); }
};

Bytes concat(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const Bytes &b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

const unsigned char kMsg[] = "ring message";

struct SetCase {
    ringct20_kind_t kind;
    uint32_t priv, body;
};

const SetCase kSets[] = {{MINSEC, 4480, 21768}, {MIDSEC, 8064, 33288}, {MAXSEC, 12544, 47688}};

TEST(Ringct20, EverySetSignsVerifiesAndRejectsTampering)
{
    for (const SetCase &c : kSets) {
        SCOPED_TRACE("set " + std::to_string(c.kind));
        EXPECT_EQ(ringct20_private_size(c.kind), c.priv);
        EXPECT_EQ(ringct20_body_size(c.kind), c.body);
        Pair me(c.kind), a(c.kind), b(c.kind), outsider(c.kind);
        Bytes list = concat({a.entry(), b.entry()});
        Sig s1, s2;
        ASSERT_EQ(ringct20_crypto_sign_with_pbk_list(&s1.sig, kMsg, sizeof(kMsg), &me.priv, list.data(), list.size()),
                  0);
        ASSERT_EQ(s1.sig.sig_len, c.body);
        EXPECT_EQ(s1.sig.unused, 0u);
        EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s1.sig, &me.pub), 0);
        EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s1.sig, &a.pub), 0);
        // A ring that lacks the verifier's key does not count for it.
        EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s1.sig, &outsider.pub), 1);

        unsigned char other[sizeof(kMsg)];
        memcpy(other, kMsg, sizeof(kMsg));
        other[0] ^= 1;
        EXPECT_EQ(ringct20_crypto_sign_open(other, sizeof(other), &s1.sig, &me.pub), 1);

        // Same secret, same key image (the packed I sits before the last polynomial).
        ASSERT_EQ(ringct20_crypto_sign_with_pbk_list(&s2.sig, kMsg, sizeof(kMsg), &me.priv, list.data(), list.size()),
                  0);
        size_t image = c.body - 2 * NEWHOPE_RINGCT20_POLYBYTES;
        EXPECT_EQ(memcmp(s1.sig.sig_data + image, s2.sig.sig_data + image, NEWHOPE_RINGCT20_POLYBYTES), 0);
        EXPECT_NE(memcmp(s1.sig.sig_data, s2.sig.sig_data, c.body), 0);

        // Flipping the low bit of a response coefficient, of c_0, or of I fails verification.
        size_t z0 = 8 + 3 * NEWHOPE_RINGCT20_POLYBYTES;
        for (size_t at : {z0, image, (size_t)c.body - NEWHOPE_RINGCT20_POLYBYTES}) {
            SCOPED_TRACE("byte " + std::to_string(at));
            s1.sig.sig_data[at] ^= 1;
            EXPECT_NE(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s1.sig, &me.pub), 0);
            s1.sig.sig_data[at] ^= 1;
        }
        EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s1.sig, &me.pub), 0);
    }
}

// The forgery that works when q·c vanishes from the chain: random responses for every ring
// member and c_0 set to the hash of the last member's values without the challenge term.
TEST(Ringct20, ChainForgeryWithoutTheSecretIsRejected)
{
    Params par(MINSEC);
    const ringct20_param_t &p = par.p;
    Pair a(MINSEC), b(MINSEC), c(MINSEC);
    const size_t M = p.M, w = p.wLen;
    std::vector<poly_ringct20> L(w), z(w * M), Ahat(M), Hhat(M);
    poly_frombytes(&L[0], a.pub.data);
    poly_frombytes(&L[1], b.pub.data);
    poly_frombytes(&L[2], c.pub.data);
    srand(7);
    for (poly_ringct20 &zi : z)
        for (uint16_t &v : zi.coeffs)
            v = (uint16_t)(rand() % NEWHOPE_RINGCT20_2Q);
    poly_ringct20 I, c0, v[2];
    for (uint16_t &v : I.coeffs)
        v = (uint16_t)(rand() % NEWHOPE_RINGCT20_Q);
    LRCT_Lift(Hhat.data(), p.H, &I, p.mpoly);
    LRCT_Lift(Ahat.data(), p.A, &L[w - 1], p.mpoly);
    LRCT_MatrixMulPoly(&v[0], Ahat.data(), &z[(w - 1) * M], M);
    LRCT_MatrixMulPoly(&v[1], Hhat.data(), &z[(w - 1) * M], M);
    LRCT_Challenge(&c0, L.data(), w, Hhat.data(), M, kMsg, sizeof(kMsg), v, 2);
    EXPECT_EQ(LRCT_SigVer(&c0, z.data(), p.A, p.H, p.mpoly, &I, L.data(), w, kMsg, sizeof(kMsg)), 0);

    // The verifier itself accepts an honest chain over the same ring.
    std::vector<poly_ringct20> S(p.mpoly), u(M), zs(w * M);
    for (size_t k = 0; k < p.mpoly; k++)
        poly_frombytes(&S[k], a.priv.data + k * NEWHOPE_RINGCT20_POLYBYTES);
    for (poly_ringct20 &ui : u)
        for (uint16_t &v : ui.coeffs)
            v = (uint16_t)(rand() % NEWHOPE_RINGCT20_2Q);
    LRCT_SigGen(&c0, zs.data(), p.A, p.H, S.data(), u.data(), p.mpoly, &I, L.data(), w, 0, kMsg, sizeof(kMsg));
    EXPECT_EQ(LRCT_SigVer(&c0, zs.data(), p.A, p.H, p.mpoly, &I, L.data(), w, kMsg, sizeof(kMsg)), 1);
}

// A public key must not give its secret away coefficient by coefficient: with real products
// each public coefficient depends on every secret coefficient.
TEST(Ringct20, PublicKeyMixesTheWholeSecret)
{
    Params par(MINSEC);
    std::vector<poly_ringct20> S(par.p.mpoly);
    for (poly_ringct20 &s : S)
        poly_init(&s);
    S[0].coeffs[0] = 1; // S = (1, 0, ...): L = A_0
    poly_ringct20 pk;
    LRCT_KeyGen(&pk, par.p.A, S.data(), par.p.mpoly);
    EXPECT_TRUE(poly_equal(&pk, &par.p.A[0]));
    S[0].coeffs[0] = 0;
    S[0].coeffs[1] = 1; // S = (x, 0, ...): L = x·A_0, the coefficients move and the top one wraps negated
    LRCT_KeyGen(&pk, par.p.A, S.data(), par.p.mpoly);
    EXPECT_EQ(pk.coeffs[1], par.p.A[0].coeffs[0]);
    EXPECT_EQ(pk.coeffs[0], (NEWHOPE_RINGCT20_Q - par.p.A[0].coeffs[511]) % NEWHOPE_RINGCT20_Q);
}

TEST(Ringct20, SigningNeedsEnoughListKeysOfItsOwnSet)
{
    Pair me(MINSEC), a(MINSEC), other(MIDSEC);
    struct Case {
        const char *name;
        Bytes list;
    } cases[] = {
        {"empty", {}},
        {"one key short", a.entry()},
        {"entry of another set stops the filling", concat({other.entry(), a.entry()})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SdkLogCapture log;
        Sig s;
        EXPECT_EQ(
            ringct20_crypto_sign_with_pbk_list(&s.sig, kMsg, sizeof(kMsg), &me.priv, c.list.data(), c.list.size()), -1);
        EXPECT_TRUE(log.contains("RINGCT20: not enough pbkeys use CRUTCH_gen_pbk_list and key->get_all_pbk_list"));
    }
    ringct20_param_t p;
    EXPECT_EQ(ringct20_params_init(&p, (ringct20_kind_t)3), -1);
}

TEST(Ringct20, DecoyRingAndGivenListVerify)
{
    Pair me(MINSEC), a(MINSEC), b(MINSEC);
    Sig s;
    ASSERT_EQ(ringct20_crypto_sign(&s.sig, kMsg, sizeof(kMsg), &me.priv), 0);
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &s.sig, &me.pub), 0);

    Bytes list = concat({a.entry(), b.entry()});
    Sig t;
    ASSERT_EQ(ringct20_crypto_sign_with_pbk_list(&t.sig, kMsg, sizeof(kMsg), &me.priv, list.data(), list.size()), 0);
    // The body's ring, in order, as an outside list.
    Bytes ring;
    for (size_t i = 0; i < 3; i++) {
        Bytes e(4 + NEWHOPE_RINGCT20_POLYBYTES, 0);
        memcpy(e.data() + 4, t.sig.sig_data + 8 + i * NEWHOPE_RINGCT20_POLYBYTES, NEWHOPE_RINGCT20_POLYBYTES);
        ring = concat({ring, e});
    }
    EXPECT_EQ(ringct20_crypto_sign_open_with_pbkList(kMsg, sizeof(kMsg), &t.sig, ring.data(), 3), 0);
    EXPECT_EQ(ringct20_crypto_sign_open_with_pbkList(kMsg, sizeof(kMsg), &t.sig, nullptr, 0), 0);
    EXPECT_EQ(ringct20_crypto_sign_open_with_pbkList(kMsg, sizeof(kMsg), &t.sig, ring.data(), 2), -1);
    // Another ring in the list: the chain does not close.
    Bytes swapped = concat({Bytes(ring.begin() + 900, ring.begin() + 1800), Bytes(ring.begin(), ring.begin() + 900),
                            Bytes(ring.begin() + 1800, ring.end())});
    EXPECT_EQ(ringct20_crypto_sign_open_with_pbkList(kMsg, sizeof(kMsg), &t.sig, swapped.data(), 3), 1);
    ring[0] = 1; // an entry of another set
    EXPECT_EQ(ringct20_crypto_sign_open_with_pbkList(kMsg, sizeof(kMsg), &t.sig, ring.data(), 3), -1);

    // Malformed bodies.
    uint32_t len = t.sig.sig_len;
    t.sig.sig_len = len - 1;
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &t.sig, &me.pub), -1);
    t.sig.sig_len = len;
    t.sig.sig_data[4] = 4; // ring size
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &t.sig, &me.pub), -1);
    t.sig.sig_data[4] = 3;
    t.sig.sig_data[0] = 1; // set differs from the structure's
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &t.sig, &me.pub), -1);
    t.sig.sig_data[0] = 0;
    uint8_t *z0 = t.sig.sig_data + 8 + 3 * NEWHOPE_RINGCT20_POLYBYTES;
    uint8_t saved[2] = {z0[0], z0[1]};
    z0[0] = 0xFF, z0[1] |= 0x7F; // a response coefficient of 32767, not below 2q
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &t.sig, &me.pub), -1);
    z0[0] = saved[0], z0[1] = saved[1];
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), &t.sig, &me.pub), 0);
}

TEST(Ringct20, SerialisedFormsRoundTripAndReadersRefuseBadFrames)
{
    Pair me(MINSEC), a(MINSEC), b(MINSEC);
    Bytes list = concat({a.entry(), b.entry()});
    Sig s;
    ASSERT_EQ(ringct20_crypto_sign_with_pbk_list(&s.sig, kMsg, sizeof(kMsg), &me.priv, list.data(), list.size()), 0);

    size_t pub_size = 0, priv_size = 0, sig_size = 0;
    uint8_t *pub = qel_enc_ringct20_write_public_key(&me.pub, &pub_size);
    uint8_t *priv = qel_enc_ringct20_write_private_key(&me.priv, &priv_size);
    uint8_t *sig = qel_enc_ringct20_write_signature(&s.sig, &sig_size);
    ASSERT_TRUE(pub && priv && sig);
    EXPECT_EQ(pub_size, 8u + 896);
    EXPECT_EQ(priv_size, 8u + 4480);
    EXPECT_EQ(sig_size, 16u + 21768);

    auto *pub2 = static_cast<ringct20_public_key_t *>(qel_enc_ringct20_read_public_key(pub, pub_size));
    auto *priv2 = static_cast<ringct20_private_key_t *>(qel_enc_ringct20_read_private_key(priv, priv_size));
    auto *sig2 = static_cast<ringct20_signature_t *>(qel_enc_ringct20_read_signature(sig, sig_size));
    ASSERT_TRUE(pub2 && priv2 && sig2);
    EXPECT_EQ(memcmp(priv2->data, me.priv.data, 4480), 0);
    EXPECT_EQ(ringct20_crypto_sign_open(kMsg, sizeof(kMsg), sig2, pub2), 0);
    qel_enc_ringct20_free_public_key(pub2);
    qel_enc_ringct20_free_private_key(priv2);
    ringct20_signature_delete(sig2);
    free(sig2);

    struct Bad {
        const char *name;
        uint8_t *buf;
        size_t size;
        size_t patch_at;
        uint8_t value;
    } bad[] = {
        {"public: size 7", pub, 7, 0, 7},
        {"public: total differs", pub, pub_size, 0, 0},
        {"public: set 3", pub, pub_size, 4, 3},
        {"public: short of its set", pub, pub_size - 1, 0, (uint8_t)(pub_size - 1)},
        {"private: set 1 with a set-0 length", priv, priv_size, 4, 1},
        {"private: total differs", priv, priv_size, 1, 0},
        {"signature: set 3", sig, sig_size, 4, 3},
        {"signature: body size differs", sig, sig_size, 8, 0},
        {"signature: total without body", sig, 16, 0, 16},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.name);
        Bytes copy(c.buf, c.buf + c.size);
        copy[c.patch_at] = c.value;
        void *r = nullptr;
        if (c.buf == pub)
            r = qel_enc_ringct20_read_public_key(copy.data(), copy.size());
        else if (c.buf == priv)
            r = qel_enc_ringct20_read_private_key(copy.data(), copy.size());
        else
            r = qel_enc_ringct20_read_signature(copy.data(), copy.size());
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(qel_enc_ringct20_read_public_key(nullptr, pub_size), nullptr);
    free(pub);
    free(priv);
    free(sig);
}

// The decode entries read the caller's buffer as a signature structure, which holds a
// pointer: a buffer of any other size is refused before anything in it is followed.
TEST(Ringct20, DecodeEntriesRefuseABufferOfAnotherSize)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_RINGCT20, nullptr, 0, nullptr, 0, 0);
    ASSERT_NE(key, nullptr);
    const size_t size = qel_enc_ringct20_calc_signature_size();
    for (size_t bad : {size - 1, size + 1, size + 8, (size_t)96}) {
        SCOPED_TRACE("size " + std::to_string(bad));
        Bytes buf(bad, 0x41); // a pointer made of the bytes, were they read as one
        SdkLogCapture log;
        EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), buf.data(), bad), 1u);
        EXPECT_EQ(key->dec_na_ext(key, kMsg, sizeof(kMsg), buf.data(), bad, nullptr, 0), 1u);
        EXPECT_EQ(log.count("bad signature size"), 2u);
    }
    qel_enc_key_delete(key);
}

// Through the key object: generated keys are MINSEC; enc_na signs with the key's list,
// dec_na verifies with the key's public key and dec_na_ext against a given ring.
TEST(Ringct20, KeyObjectSignsWithItsListAndVerifies)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_RINGCT20, nullptr, 0, nullptr, 0, 0);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->priv_key_data, nullptr);
    EXPECT_EQ(key->priv_key_data_size, sizeof(ringct20_private_key_t));
    EXPECT_EQ(((ringct20_private_key_t *)key->priv_key_data)->kind, MINSEC);
    ASSERT_TRUE(key->enc_na && key->dec_na && key->dec_na_ext && key->get_all_pbk_list);

    const size_t size = qel_enc_ringct20_calc_signature_size();
    Sig s;
    {
        SdkLogCapture log;
        EXPECT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &s.sig, size), 0u) << "no list yet";
        EXPECT_TRUE(log.contains("not enough pbkeys"));
        EXPECT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &s.sig, size - 1), 0u);
        EXPECT_TRUE(log.contains("bad signature size"));
    }
    Pair a(MINSEC), b(MINSEC);
    Bytes list = concat({a.entry(), b.entry()});
    EXPECT_EQ(key->get_all_pbk_list(key, list.data(), list.size()), 0);
    ASSERT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &s.sig, size), size);
    EXPECT_EQ(s.sig.sig_len, 21768u);
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), &s.sig, size), 0u);
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg) - 1, &s.sig, size), 1u);
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), &s.sig, size - 1), 1u);
    EXPECT_EQ(key->dec_na_ext(key, kMsg, sizeof(kMsg), &s.sig, size, nullptr, 0), 0u);
    EXPECT_EQ(key->dec_na_ext(key, kMsg, sizeof(kMsg), &s.sig, size, list.data(), 2), (size_t)-1);

    qel_enc_key_delete(key);
}

// Generating into a key that holds a pair replaces the pair: the old one is released (the
// sanitizer build's leak check sees both structures and their buffers otherwise), and the
// key then signs and verifies with a new pair that the old one's signatures do not match.
TEST(Ringct20, GeneratingAgainReplacesThePairWithAFreshWorkingOne)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_RINGCT20, nullptr, 0, nullptr, 0, 0);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->priv_key_data && key->pub_key_data);
    Pair a(MINSEC), b(MINSEC);
    Bytes list = concat({a.entry(), b.entry()});
    ASSERT_EQ(key->get_all_pbk_list(key, list.data(), list.size()), 0);
    const size_t size = qel_enc_ringct20_calc_signature_size();
    Sig old_sig;
    ASSERT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &old_sig.sig, size), size);
    const auto *old_priv = static_cast<const ringct20_private_key_t *>(key->priv_key_data);
    const auto *old_pub = static_cast<const ringct20_public_key_t *>(key->pub_key_data);
    const Bytes old_secret(old_priv->data, old_priv->data + 4480);
    const Bytes old_public(old_pub->data, old_pub->data + NEWHOPE_RINGCT20_POLYBYTES);

    qel_enc_sig_ringct20_key_new_generate(key, nullptr, 0, nullptr, 0, 0);

    const auto *priv = static_cast<const ringct20_private_key_t *>(key->priv_key_data);
    const auto *pub = static_cast<const ringct20_public_key_t *>(key->pub_key_data);
    ASSERT_TRUE(priv && pub && priv->data && pub->data);
    EXPECT_EQ(priv->kind, MINSEC);
    EXPECT_EQ(key->priv_key_data_size, sizeof(ringct20_private_key_t));
    EXPECT_EQ(key->pub_key_data_size, sizeof(ringct20_public_key_t));
    EXPECT_NE(Bytes(priv->data, priv->data + 4480), old_secret) << "the secret was not drawn again";
    EXPECT_NE(Bytes(pub->data, pub->data + NEWHOPE_RINGCT20_POLYBYTES), old_public);
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), &old_sig.sig, size), 1u) << "the old pair still verifies";

    Sig s;
    ASSERT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &s.sig, size), size) << "the ring list is kept";
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), &s.sig, size), 0u);
    EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg) - 1, &s.sig, size), 1u);
    qel_enc_key_delete(key);
}

// A ring key is written out through its own serialised forms: it survives serialise, parse
// and dup, and the copies sign and verify with the original; so do its signatures.
TEST(Ringct20, KeySurvivesSerialiseParseAndDupAndStillSigns)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_RINGCT20, nullptr, 0, nullptr, 0, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(qel_enc_ser_priv_key_size(key), 8u + 4480);
    EXPECT_EQ(qel_enc_ser_pub_key_size(key), 8u + 896);
    size_t ser_size = 0;
    uint8_t *ser = qel_enc_key_serialize(key, &ser_size);
    ASSERT_NE(ser, nullptr);
    ASSERT_EQ(ser_size, QEL_ENC_KEY_SERIALIZED_HEADER_SIZE + 8u + 4480 + 8 + 896);

    Pair a(MINSEC), b(MINSEC);
    Bytes list = concat({a.entry(), b.entry()});
    const size_t size = qel_enc_ringct20_calc_signature_size();
    qel_enc_key *parsed = qel_enc_key_deserialize(ser, ser_size);
    qel_enc_key *copy = qel_enc_key_dup(key);
    const auto *own = static_cast<const ringct20_private_key_t *>(key->priv_key_data);
    for (qel_enc_key *k : {parsed, copy}) {
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->priv_key_data_size, sizeof(ringct20_private_key_t));
        EXPECT_EQ(k->pub_key_data_size, sizeof(ringct20_public_key_t));
        const auto *priv = static_cast<const ringct20_private_key_t *>(k->priv_key_data);
        EXPECT_EQ(memcmp(priv->data, own->data, 4480), 0);
        ASSERT_EQ(k->get_all_pbk_list(k, list.data(), list.size()), 0);
        Sig s;
        ASSERT_EQ(k->enc_na(k, kMsg, sizeof(kMsg), &s.sig, size), size);
        EXPECT_EQ(k->dec_na(k, kMsg, sizeof(kMsg), &s.sig, size), 0u);
        EXPECT_EQ(key->dec_na(key, kMsg, sizeof(kMsg), &s.sig, size), 0u);
    }

    // A signature through the registry's serialiser and parser.
    ASSERT_EQ(key->get_all_pbk_list(key, list.data(), list.size()), 0);
    Sig s;
    ASSERT_EQ(key->enc_na(key, kMsg, sizeof(kMsg), &s.sig, size), size);
    size_t sig_size = size;
    uint8_t *sig_ser = qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_RINGCT20, &s.sig, &sig_size);
    ASSERT_NE(sig_ser, nullptr);
    EXPECT_EQ(sig_size, 16u + 21768);
    size_t parsed_size = sig_size;
    void *sig2 = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_RINGCT20, sig_ser, &parsed_size);
    ASSERT_NE(sig2, nullptr);
    EXPECT_EQ(parsed_size, size);
    EXPECT_EQ(qel_enc_calc_signature_unserialized_size(key), size);
    EXPECT_EQ(copy->dec_na(copy, kMsg, sizeof(kMsg), sig2, parsed_size), 0u);
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_RINGCT20, sig2);

    // Bytes of another shape are refused and leave the key as it was.
    Bytes fake(sizeof(ringct20_public_key_t), 0x41);
    EXPECT_EQ(qel_enc_key_deserialize_pub_key(copy, fake.data(), fake.size()), -3);
    EXPECT_EQ(copy->dec_na(copy, kMsg, sizeof(kMsg), &s.sig, size), 0u);
    // A secret coefficient other than 0 or 1 parses but does not sign.
    ser[QEL_ENC_KEY_SERIALIZED_HEADER_SIZE + 8] = 2;
    qel_enc_key *odd = qel_enc_key_deserialize(ser, ser_size);
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->get_all_pbk_list(odd, list.data(), list.size()), 0);
    Sig t;
    EXPECT_EQ(odd->enc_na(odd, kMsg, sizeof(kMsg), &t.sig, size), 0u);

    free(sig_ser);
    free(ser);
    qel_enc_key_delete(odd);
    qel_enc_key_delete(parsed);
    qel_enc_key_delete(copy);
    qel_enc_key_delete(key);
}

} // namespace
