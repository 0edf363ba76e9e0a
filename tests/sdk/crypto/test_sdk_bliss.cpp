// SIG_BLISS: seeded key generation, signing and verification for every set, tampering,
// the sampler's distribution, the serialised forms and readers fed malformed buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel_enc_bliss.h"
#include "qel_enc_key.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both keys start zero-filled and are deleted in the destructor; copying is deleted because two
// copies would delete the same keys.
struct KeyPair {
    bliss_b_private_key_t *priv = static_cast<bliss_b_private_key_t *>(calloc(1, sizeof(bliss_b_private_key_t)));
    bliss_b_public_key_t *pub = static_cast<bliss_b_public_key_t *>(calloc(1, sizeof(bliss_b_public_key_t)));
    KeyPair() = default;
    KeyPair(const KeyPair &) = delete;
    ~KeyPair()
    {
        bliss_b_private_key_delete(priv);
        bliss_b_public_key_delete(pub);
    }
};

// Holds one value-initialised signature and deletes its contents when it goes out of scope;
// copying is deleted for the same reason.
struct Signature {
    bliss_signature_t sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    ~Signature() { bliss_signature_delete(&sig); }
};

// All 64 seed bytes are fill, so the same fill gives the same entropy, which makes keys and
// signatures reproducible.
bliss_entropy_t entropyFrom(uint8_t fill)
{
    uint8_t seed[64];
    memset(seed, fill, sizeof(seed));
    bliss_entropy_t e;
    entropy_init(&e, seed);
    return e;
}

// An ASSERT inside a void helper returns only from the helper, so the calling test goes on after a
// failed generation.
void makePair(KeyPair &kp, uint32_t kind, uint8_t fill)
{
    bliss_entropy_t e = entropyFrom(fill);
    ASSERT_EQ(bliss_b_private_key_gen(kp.priv, kind, &e), 0);
    ASSERT_EQ(bliss_b_public_key_extract(kp.pub, kp.priv), 0);
}

// Copies the writer's malloc'd output and frees the original.
Bytes take(uint8_t *raw, size_t n)
{
    Bytes b(raw, raw + n);
    free(raw);
    return b;
}

TEST(Bliss, ParameterTable)
{
    bliss_param_t p;
    // Columns are q, n, d, p, kappa and sigma for each kind. The seventh slot of each row stays
    // zero and is not compared.
    const uint32_t rows[][7] = {{7681, 256, 5, 480, 12, 100},
                                {12289, 512, 10, 24, 23, 215},
                                {12289, 512, 10, 24, 23, 107},
                                {12289, 512, 9, 48, 30, 250},
                                {12289, 512, 8, 96, 39, 271}};
    for (uint32_t kind = 0; kind < BLISS_B_KIND_COUNT; kind++) {
        ASSERT_EQ(bliss_params_init(&p, kind), 1);
        const uint32_t got[] = {p.q, p.n, p.d, p.p, p.kappa, p.sigma};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(got[i], rows[kind][i]) << "kind " << kind << " field " << i;
        // p equals 2q >> d: for the first row 15362 >> 5 = 480, and for q = 12289 with d = 9,
        // 24578 >> 9 = 48.
        EXPECT_EQ(p.p, 2 * p.q >> p.d) << kind;
    }
    // Kind 5 is refused with 0 and leaves q at zero; a null parameter struct is refused too.
    EXPECT_EQ(bliss_params_init(&p, 5), 0);
    EXPECT_EQ(p.q, 0u);
    EXPECT_EQ(bliss_params_init(nullptr, 0), 0);
}

// Every set: a key from a seed signs, the signature verifies, and a changed message, a
// changed response or a changed challenge index is refused.
TEST(Bliss, EverySetSignsVerifiesAndRefusesTampering)
{
    const Bytes msg(32, 0x5a);
    for (uint32_t kind = 0; kind < BLISS_B_KIND_COUNT; kind++) {
        SCOPED_TRACE(kind);
        bliss_param_t p;
        bliss_params_init(&p, kind);
        KeyPair kp;
        makePair(kp, kind, (uint8_t)kind);
        Signature s;
        bliss_entropy_t e = entropyFrom(0x40 + (uint8_t)kind);
        // Signing returns 0 on success. For verify, 0 accepts and 1 refuses.
        ASSERT_EQ(bliss_b_sign(&s.sig, kp.priv, msg.data(), msg.size(), &e), 0);
        EXPECT_EQ(s.sig.kind, kind);
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), 0);

        Bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, other.data(), other.size()), 1);
        // Dropping the last byte of the message is refused like a changed byte.
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size() - 1), 1);

        s.sig.z1[7] += 1;
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), 1);
        s.sig.z1[7] -= 1;
        s.sig.z2[3] += 1;
        // A changed z2 coefficient only has to give some nonzero result, not 1 in particular.
        EXPECT_NE(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), 0);
        s.sig.z2[3] -= 1;
        uint32_t saved = s.sig.c[0];
        // A changed index within [0, n) and the index n itself are both refused with 1.
        s.sig.c[0] = (saved + 1) % p.n;
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), 1);
        s.sig.c[0] = p.n; // outside the ring
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), 1);
        s.sig.c[0] = saved;
        // A z1 coefficient above b_inf gives its own result, -2.
        s.sig.z1[0] = (int32_t)p.b_inf + 1;
        EXPECT_EQ(bliss_b_verify(&s.sig, kp.pub, msg.data(), msg.size()), -2);

        KeyPair stranger;
        makePair(stranger, kind, 0xEE);
        Signature s2;
        // e has already been used once, so this signature comes from fresh entropy; it is still
        // refused under another key.
        ASSERT_EQ(bliss_b_sign(&s2.sig, kp.priv, msg.data(), msg.size(), &e), 0);
        EXPECT_EQ(bliss_b_verify(&s2.sig, stranger.pub, msg.data(), msg.size()), 1);
    }
}

TEST(Bliss, SeedDeterminesKeyAndSignature)
{
    KeyPair a, b, c;
    makePair(a, BLISS_B_IV, 1);
    makePair(b, BLISS_B_IV, 1);
    makePair(c, BLISS_B_IV, 2);
    // These keys have 512 coefficients of 4 bytes each, so 2048 bytes per array.
    const size_t bytes = 512 * sizeof(int32_t);
    EXPECT_EQ(0, memcmp(a.priv->s1, b.priv->s1, bytes));
    EXPECT_EQ(0, memcmp(a.priv->s2, b.priv->s2, bytes));
    EXPECT_EQ(0, memcmp(a.priv->a, b.priv->a, bytes));
    EXPECT_NE(0, memcmp(a.priv->s1, c.priv->s1, bytes));

    // f has 231 coefficients +-1 and 31 +-2; s2 = 2g + 1.
    int ones = 0, twos = 0;
    for (int i = 0; i < 512; i++) {
        ones += std::abs(a.priv->s1[i]) == 1;
        twos += std::abs(a.priv->s1[i]) == 2;
        // Subtracting 1 from coefficient 0 must leave every coefficient of s2 even, as 2g + 1
        // requires.
        EXPECT_EQ(std::abs(a.priv->s2[i] - (i == 0)) % 2, 0) << i;
    }
    EXPECT_EQ(ones, 231);
    EXPECT_EQ(twos, 31);

    const Bytes msg(32, 3);
    Signature s1, s2;
    // Two copies of the same entropy give identical z1 and identical indices; 39 indices are
    // compared.
    bliss_entropy_t e1 = entropyFrom(9), e2 = entropyFrom(9);
    ASSERT_EQ(bliss_b_sign(&s1.sig, a.priv, msg.data(), msg.size(), &e1), 0);
    ASSERT_EQ(bliss_b_sign(&s2.sig, a.priv, msg.data(), msg.size(), &e2), 0);
    EXPECT_EQ(0, memcmp(s1.sig.z1, s2.sig.z1, bytes));
    EXPECT_EQ(0, memcmp(s1.sig.c, s2.sig.c, 39 * sizeof(uint32_t)));
}

// The sampler against the discrete Gaussian of the set's width (k_sigma times the binary
// Gaussian's 1/sqrt(2 ln 2)): mean, variance and a chi-square over the central buckets.
TEST(Bliss, SamplerFollowsTheDiscreteGaussian)
{
    bliss_param_t p;
    bliss_params_init(&p, BLISS_B_0);
    bliss_entropy_t e = entropyFrom(0x33);
    // sqrt(2 ln 2) is about 1.1774. The width derived from k_sigma must lie within 2% of the
    // table's sigma.
    const double sigma = p.k_sigma / std::sqrt(2 * std::log(2.0));
    EXPECT_NEAR(sigma, p.sigma, 0.02 * p.sigma);
    const int draws = 200000, width = 25; // buckets of 25 over +-4 sigma, tails merged
    // Central buckets span plus and minus 4 sigma. For sigma = 100, ceil(400/25)*2 = 32, and two
    // more buckets collect the tails.
    const int buckets = (int)std::ceil(4 * sigma / width) * 2;
    std::vector<double> seen(buckets + 2, 0), want(buckets + 2, 0);
    double sum = 0, sum2 = 0;
    auto bucket = [&](long v) {
        // Shifts by half the buckets so that 0 falls in bucket 16 for 32 buckets and -1 in bucket
        // 15. Indices below 0 go to bucket buckets, and those at buckets or above go to buckets +
        // 1.
        long b = (long)std::floor((double)v / width) + buckets / 2;
        return b < 0 ? buckets : b >= buckets ? buckets + 1 : (int)b;
    };
    for (int i = 0; i < draws; i++) {
        int32_t v = bliss_b_sample_gauss(&e, &p);
        sum += v;
        sum2 += (double)v * v;
        seen[bucket(v)]++;
    }
    double norm = 0;
    // Sums the unnormalised density over plus and minus 12 sigma, beyond which the remaining
    // weight is negligible.
    for (long v = -12 * (long)sigma; v <= 12 * (long)sigma; v++)
        norm += std::exp(-(double)v * v / (2 * sigma * sigma));
    for (long v = -12 * (long)sigma; v <= 12 * (long)sigma; v++)
        want[bucket(v)] += draws * std::exp(-(double)v * v / (2 * sigma * sigma)) / norm;
    const double mean = sum / draws, var = sum2 / draws - mean * mean;
    // The mean must lie within four standard errors of zero, and the standard deviation within 1%
    // of sigma.
    EXPECT_NEAR(mean, 0, 4 * sigma / std::sqrt(draws));
    EXPECT_NEAR(std::sqrt(var), sigma, 0.01 * sigma);
    double chi2 = 0;
    for (size_t i = 0; i < seen.size(); i++)
        if (want[i] > 5)
            chi2 += (seen[i] - want[i]) * (seen[i] - want[i]) / want[i];
    // about 34 degrees of freedom: 70 is far beyond the 0.1 % point
    EXPECT_LT(chi2, 70) << "chi-square " << chi2;
}

TEST(Bliss, KeyTypeGeneratesSignsAndSerialises)
{
    qel_enc_key key{};
    // With type 0 selected, the generated key is of kind BLISS_B_IV, as checked below.
    qel_enc_sig_bliss_set_type(0);
    qel_enc_sig_bliss_key_new_generate(&key, nullptr, 0, "seed", 4, 0);
    EXPECT_EQ(key.type, QEL_ENC_KEY_TYPE_SIG_BLISS);
    auto *priv = static_cast<bliss_b_private_key_t *>(key.priv_key_data);
    auto *pub = static_cast<bliss_b_public_key_t *>(key.pub_key_data);
    ASSERT_TRUE(priv && pub);
    EXPECT_EQ(priv->kind, (uint32_t)BLISS_B_IV);
    EXPECT_EQ(key.priv_key_data_size, sizeof(bliss_b_private_key_t));
    EXPECT_EQ(key.pub_key_data_size, sizeof(bliss_b_public_key_t));
    EXPECT_EQ(qel_enc_sig_bliss_deser_signature_size(nullptr), sizeof(bliss_signature_t));

    qel_enc_key again{};
    // Generating again from the same 4-byte seed gives the same s1.
    qel_enc_sig_bliss_key_new_generate(&again, nullptr, 0, "seed", 4, 0);
    ASSERT_NE(again.priv_key_data, nullptr);
    EXPECT_EQ(0, memcmp(static_cast<bliss_b_private_key_t *>(again.priv_key_data)->s1, priv->s1, 2048));
    qel_enc_sig_bliss_key_delete(&again);
    // Deleting clears the key's data pointer and zeroes its size.
    EXPECT_EQ(again.priv_key_data, nullptr);
    EXPECT_EQ(again.priv_key_data_size, 0u);

    const Bytes msg(32, 1);
    Signature s;
    {
        SdkLogCapture log;
        // A signature buffer one byte short of the struct is refused with -1 and a log line;
        // verify refuses it in the same way below.
        EXPECT_EQ(key.sign_get(&key, msg.data(), msg.size(), &s.sig, sizeof(s.sig) - 1), -1);
        EXPECT_TRUE(log.contains("bad signature size"));
    }
    ASSERT_EQ(key.sign_get(&key, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    EXPECT_EQ(key.sign_verify(&key, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);
    EXPECT_EQ(key.sign_verify(&key, msg.data(), msg.size(), &s.sig, sizeof(s.sig) - 1), -1);

    size_t n_priv = 0, n_pub = 0, n_sig = 0;
    uint8_t *raw_priv = qel_enc_sig_bliss_write_private_key(priv, &n_priv);
    uint8_t *raw_pub = qel_enc_sig_bliss_write_public_key(pub, &n_pub);
    uint8_t *raw_sig = qel_enc_sig_bliss_write_signature(&s.sig, &n_sig);
    const Bytes wpriv = take(raw_priv, n_priv), wpub = take(raw_pub, n_pub), wsig = take(raw_sig, n_sig);
    // A 12-byte header plus 512 four-byte coefficients per array: 12 + 3*2048 = 6156 for the
    // private key and 12 + 2048 = 2060 for the public key. The signature is 12 + 2*2048 + 39*4 =
    // 4264.
    EXPECT_EQ(n_priv, 6156u);
    EXPECT_EQ(n_pub, 2060u);
    EXPECT_EQ(n_sig, 4264u);
    EXPECT_EQ(qel_enc_sig_bliss_ser_private_key_size(priv), 6156u);
    EXPECT_EQ(qel_enc_sig_bliss_ser_public_key_size(pub), 2060u);

    auto *rpriv = static_cast<bliss_b_private_key_t *>(qel_enc_sig_bliss_read_private_key(wpriv.data(), n_priv));
    auto *rpub = static_cast<bliss_b_public_key_t *>(qel_enc_sig_bliss_read_public_key(wpub.data(), n_pub));
    auto *rsig = static_cast<bliss_signature_t *>(qel_enc_sig_bliss_read_signature(wsig.data(), n_sig));
    ASSERT_TRUE(rpriv && rpub && rsig);
    EXPECT_EQ(0, memcmp(rpriv->s1, priv->s1, 2048));
    EXPECT_EQ(0, memcmp(rpriv->s2, priv->s2, 2048));
    EXPECT_EQ(0, memcmp(rpriv->a, priv->a, 2048));
    EXPECT_EQ(0, memcmp(rpub->a, pub->a, 2048));
    EXPECT_EQ(0, memcmp(rsig->z2, s.sig.z2, 2048));
    EXPECT_EQ(0, memcmp(rsig->c, s.sig.c, 39 * 4));
    // The read-back signature verifies under the read-back public key.
    EXPECT_EQ(bliss_b_verify(rsig, rpub, msg.data(), msg.size()), 0);

    bliss_b_public_key_t out{};
    EXPECT_EQ(qel_enc_sig_bliss_key_pub_output(&key, &out), 0);
    EXPECT_EQ(0, memcmp(out.a, pub->a, 2048));
    // out.a is allocated for the caller, who frees it.
    free(out.a);

    bliss_b_private_key_delete(rpriv);
    bliss_b_public_key_delete(rpub);
    bliss_signature_delete(rsig);
    free(rsig);
    qel_enc_sig_bliss_key_delete(&key);
    EXPECT_EQ(key.pub_key_data, nullptr);
}

// Readers get outside bytes: a total that disagrees with the buffer, an unknown kind or
// arrays that the kind does not imply give NULL.
TEST(Bliss, ReadersRefuseFormsThatDisagreeWithTheirBytes)
{
    KeyPair kp;
    makePair(kp, BLISS_B_0, 4);
    Signature s;
    const Bytes msg(32, 9);
    bliss_entropy_t e = entropyFrom(5);
    ASSERT_EQ(bliss_b_sign(&s.sig, kp.priv, msg.data(), msg.size(), &e), 0);
    size_t n_pub = 0, n_priv = 0, n_sig = 0;
    uint8_t *raw_pub = qel_enc_sig_bliss_write_public_key(kp.pub, &n_pub);
    uint8_t *raw_priv = qel_enc_sig_bliss_write_private_key(kp.priv, &n_priv);
    uint8_t *raw_sig = qel_enc_sig_bliss_write_signature(&s.sig, &n_sig);
    const Bytes pub = take(raw_pub, n_pub), priv = take(raw_priv, n_priv), sig = take(raw_sig, n_sig);
    // For this set: z1 and z2 of 256 four-byte values each, 12 four-byte indices and the 12-byte
    // header, so 2048 + 48 + 12 = 2108.
    EXPECT_EQ(sig.size(), 8u * 256 + 4 * 12 + 12);

    using Reader = void *(*)(const uint8_t *, size_t);
    // Takes a copy and changes one byte of it.
    auto with = [](Bytes b, size_t off, uint8_t v) {
        b[off] = v;
        return b;
    };
    // a shorter buffer whose total field tells its own length
    auto shortened = [](const Bytes &b, size_t len) {
        // Writes len into the two low bytes of the total so that the total agrees with the shorter
        // buffer; the upper bytes keep their value, which here is zero.
        Bytes c(b.begin(), b.begin() + (long)len);
        c[0] = (uint8_t)len;
        c[1] = (uint8_t)(len >> 8);
        return c;
    };
    // silent rows must be refused without any log line; the rest need only be refused.
    struct Case {
        const char *what;
        Reader read;
        Bytes buf;
        bool silent;
    } cases[] = {
        {"total one more than the buffer", qel_enc_sig_bliss_read_public_key, with(pub, 0, pub[0] + 1), true},
        {"total one less than the buffer", qel_enc_sig_bliss_read_signature, with(sig, 0, sig[0] - 1), true},
        {"total with upper bits", qel_enc_sig_bliss_read_private_key, with(priv, 4, 1), true},
        {"unknown kind", qel_enc_sig_bliss_read_public_key, with(pub, 8, 5), true},
        {"header only", qel_enc_sig_bliss_read_public_key, shortened(pub, 12), false},
        {"public key one array short", qel_enc_sig_bliss_read_public_key, shortened(pub, pub.size() - 4), false},
        {"signature without its indices", qel_enc_sig_bliss_read_signature, shortened(sig, sig.size() - 48), false},
        {"private key of another set's size", qel_enc_sig_bliss_read_private_key, with(priv, 8, 4), false},
        {"eleven bytes", qel_enc_sig_bliss_read_signature, Bytes(11, 0), true},
    };
    for (const Case &c : cases) {
        SdkLogCapture log;
        EXPECT_EQ(c.read(c.buf.data(), c.buf.size()), nullptr) << c.what;
        if (c.silent) {
            EXPECT_TRUE(log.lines().empty()) << c.what;
        }
    }
    EXPECT_EQ(qel_enc_sig_bliss_read_signature(nullptr, 100), nullptr);

    SdkLogCapture log;
    size_t out = 99;
    // Kind 7 is unknown: the writer returns null, sets the size to 0 and logs a sanity error.
    bliss_b_public_key_t unknown{7, kp.pub->a};
    EXPECT_EQ(qel_enc_sig_bliss_write_public_key(&unknown, &out), nullptr);
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(log.contains("Sanity check error"));
}

} // namespace

namespace {

// Through the registry: a generated key signs, serialises whole and as its signature,
// and comes back able to verify.
TEST(Bliss, RegistryRowSignsAndSerialises)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_BLISS, nullptr, 0, "row", 3, 0);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->priv_key_data, nullptr);
    const Bytes msg(32, 7);
    Signature s;
    ASSERT_EQ(key->sign_get(key, msg.data(), msg.size(), &s.sig, sizeof(s.sig)), 0);

    size_t n_sig = 0;
    uint8_t *wsig = qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_BLISS, &s.sig, &n_sig);
    ASSERT_NE(wsig, nullptr);
    EXPECT_EQ(n_sig, 4264u);
    // The size is passed in and read back through the same variable.
    size_t n_read = n_sig;
    auto *rsig =
        static_cast<bliss_signature_t *>(qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_BLISS, wsig, &n_read));
    ASSERT_NE(rsig, nullptr);

    size_t n_key = 0;
    uint8_t *wkey = qel_enc_key_serialize(key, &n_key);
    ASSERT_NE(wkey, nullptr);
    qel_enc_key *back = qel_enc_key_deserialize(wkey, n_key);
    ASSERT_NE(back, nullptr);
    // The signature read back through the registry verifies under the key deserialised from its
    // own bytes.
    EXPECT_EQ(back->sign_verify(back, msg.data(), msg.size(), rsig, sizeof(*rsig)), 0);
    Bytes other = msg;
    other[5] ^= 4;
    EXPECT_EQ(back->sign_verify(back, other.data(), other.size(), rsig, sizeof(*rsig)), 1);

    bliss_b_public_key_t out{};
    // Fills out with a newly allocated copy of the public key's array, which the test frees.
    EXPECT_EQ(qel_enc_gen_key_public(key, &out), 0);
    EXPECT_EQ(0, memcmp(out.a, static_cast<bliss_b_public_key_t *>(key->pub_key_data)->a, 2048));
    free(out.a);

    bliss_signature_delete(rsig);
    // The delete call frees the signature's arrays; the struct was allocated by the reader and is
    // freed here.
    free(rsig);
    free(wsig);
    free(wkey);
    qel_enc_key_delete(back);
    qel_enc_key_delete(key);
}

} // namespace
