// The post-quantum kits keep their secrets out of branches and addresses. Under valgrind's
// memcheck the private key and every drawn random byte are marked undefined, so a branch or
// an index that depends on them is reported as a use of uninitialised data; the kits mark
// what becomes public (QEL_CT_PUBLIC) where it does. Each case fails on any report made
// while it ran; ctest runs the program under memcheck (tests/CMakeLists.txt), and elsewhere
// every case skips, saying why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kyber512_ref.h"
#include "msrln_core.h"
#include "qel_enc_dilithium.h"
#include "qel_falcon_internal.h"
#include "qel_picnic.h"
#include "qel_rand.h"
#include "qel_rand_internal.h"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define CT_HAVE_MEMCHECK 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CT_SANITIZED 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Marks bytes as secret: memcheck reports any branch or address that depends on them.
void secret(const void *a_addr, size_t a_len)
{
#ifdef CT_HAVE_MEMCHECK
    (void)VALGRIND_MAKE_MEM_UNDEFINED(a_addr, a_len);
#else
    (void)a_addr;
    (void)a_len;
#endif
}

// The random source of every case: a fixed generator (the runs repeat exactly), whose
// bytes are marked secret as they are drawn.
uint64_t g_randState;

void markedRandom(void *a_buf, size_t a_size)
{
    auto *p = static_cast<uint8_t *>(a_buf);
    for (size_t i = 0; i < a_size; i++) {
        uint64_t z = (g_randState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        p[i] = (uint8_t)(z ^ (z >> 31));
    }
    secret(a_buf, a_size);
}

// Why the cases cannot check anything in this run, or nullptr when they can.
const char *skipReason()
{
#ifdef CT_SANITIZED
    return "built with the sanitizers, which do not run under valgrind; the plain build runs this test under memcheck";
#elif !defined(CT_HAVE_MEMCHECK)
    return "built without valgrind's header <valgrind/memcheck.h>, so nothing can be marked secret";
#else
#ifndef OSTREL_CT_SDK
    return "linked against the SDK without its constant-time marks: the build found no valgrind to run it under";
#endif
    if (std::getenv("OSTREL_TEST_EMULATOR"))
        return "runs under the emulator, which has no valgrind; the native build runs this test under memcheck";
    if (!RUNNING_ON_VALGRIND)
        return "not running under valgrind's memcheck (ctest runs it there when the build found valgrind)";
    return nullptr;
#endif
}

unsigned memcheckErrors()
{
#ifdef CT_HAVE_MEMCHECK
    return VALGRIND_COUNT_ERRORS;
#else
    return 0;
#endif
}

class ConstantTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char *why = skipReason())
            GTEST_SKIP() << why;
        g_randState = 0x0123456789ABCDEFull;
        qel_rand_set_test_source(markedRandom);
        m_errors = memcheckErrors();
    }

    void TearDown() override
    {
        qel_rand_set_test_source(nullptr);
        if (!skipReason()) {
            EXPECT_EQ(memcheckErrors(), m_errors)
                << "memcheck reported the uses above: a secret decides a branch or an address in this kit";
        }
    }

private:
    unsigned m_errors = 0;
};

const Bytes kMessage = {'c', 'o', 'n', 's', 't', 'a', 'n', 't', ' ', 't', 'i', 'm', 'e'};

TEST_F(ConstantTime, Kyber512_KeyPairEncapsulationAndDecapsulation)
{
    for (int round = 0; round < 2; round++) {
        Bytes pk(KYBER512_PUBLICKEYBYTES), sk(KYBER512_SECRETKEYBYTES), ct(KYBER512_CIPHERTEXTBYTES);
        Bytes ssEnc(KYBER512_BYTES), ssDec(KYBER512_BYTES), ssForged(KYBER512_BYTES);
        ASSERT_EQ(pqcrystals_kyber512_ref_keypair(pk.data(), sk.data()), 0);
        secret(sk.data(), sk.size());
        ASSERT_EQ(pqcrystals_kyber512_ref_enc(ct.data(), ssEnc.data(), pk.data()), 0);
        ASSERT_EQ(pqcrystals_kyber512_ref_dec(ssDec.data(), ct.data(), sk.data()), 0);
        EXPECT_EQ(ssDec, ssEnc) << "round " << round;
        // A forged ciphertext takes the implicit rejection, which must not show either.
        ct[round * 100] ^= 0x04;
        ASSERT_EQ(pqcrystals_kyber512_ref_dec(ssForged.data(), ct.data(), sk.data()), 0);
        EXPECT_NE(ssForged, ssEnc) << "round " << round;
    }
}

TEST_F(ConstantTime, Msrln_ExchangeOfTheServerSession)
{
    for (int round = 0; round < 2; round++) {
        std::vector<int32_t> initiatorSecret(MSRLN_PARAMETER_N);
        Bytes initiatorMessage(MSRLN_PKA_BYTES), responderMessage(MSRLN_PKB_BYTES);
        Bytes initiatorKey(MSRLN_SHAREDKEY_BYTES), responderKey(MSRLN_SHAREDKEY_BYTES);
        ASSERT_EQ(MSRLN_KeyGeneration_A(initiatorSecret.data(), initiatorMessage.data(), nullptr), CRYPTO_SUCCESS);
        secret(initiatorSecret.data(), initiatorSecret.size() * sizeof(int32_t));
        ASSERT_EQ(
            MSRLN_SecretAgreement_B(initiatorMessage.data(), responderKey.data(), responderMessage.data(), nullptr),
            CRYPTO_SUCCESS);
        ASSERT_EQ(MSRLN_SecretAgreement_A(responderMessage.data(), initiatorSecret.data(), initiatorKey.data()),
                  CRYPTO_SUCCESS);
        EXPECT_EQ(initiatorKey, responderKey) << "round " << round;
    }
}

TEST_F(ConstantTime, Dilithium_Signing)
{
    const uint32_t kMedium = 1;
    dilithium_param_t p;
    ASSERT_EQ(dilithium_params_init(&p, kMedium), 1);
    dilithium_public_key_t pub{};
    dilithium_private_key_t priv{};
    ASSERT_EQ(dilithium_crypto_sign_keypair(&pub, &priv, kMedium, nullptr, 0), 0);
    secret(priv.data, p.secret_key_bytes);
    for (uint8_t round = 0; round < 2; round++) {
        Bytes msg = kMessage;
        msg.push_back(round);
        dilithium_signature_t sig{};
        ASSERT_EQ(dilithium_crypto_sign(&sig, msg.data(), msg.size(), &priv), 0);
        EXPECT_EQ(dilithium_crypto_sign_open(msg.data(), msg.size(), &sig, &pub), 0) << "round " << int(round);
        free(sig.sig_data);
    }
    free(priv.data);
    free(pub.data);
}

class ConstantTimePicnic : public ConstantTime, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(ConstantTimePicnic, Signing)
{
    picnic_params p;
    ASSERT_EQ(picnic_get_param_set(GetParam(), &p), 0);
    Bytes priv(PICNIC_PRIVATE_KEY_BYTES), pub(PICNIC_PUBLIC_KEY_BYTES), out(p.max_signature);
    ASSERT_EQ(picnic_keys_gen(priv.data(), pub.data(), GetParam(), nullptr, 0), 0);
    secret(priv.data() + PICNIC_PRIV_KEY, p.state_bytes);
    picnic_signature *sig = picnic_allocateSignature(&p);
    ASSERT_NE(sig, nullptr);
    const uint8_t *ciphertext = pub.data() + PICNIC_PUB_CIPHERTEXT, *plaintext = pub.data() + PICNIC_PUB_PLAINTEXT;
    for (uint8_t round = 0; round < 2; round++) {
        Bytes msg = kMessage;
        msg.push_back(round);
        ASSERT_EQ(picnic_sign(priv.data() + PICNIC_PRIV_KEY, ciphertext, plaintext, msg.data(), msg.size(), sig, &p),
                  0);
        EXPECT_EQ(picnic_verify(sig, ciphertext, plaintext, msg.data(), msg.size(), &p), 0) << "round " << int(round);
        EXPECT_GT(picnic_serializeSignature(sig, out.data(), out.size(), &p), 0) << "round " << int(round);
    }
    picnic_freeSignature(sig);
}

// L1 with the Fiat-Shamir transform (set 1) and with the Unruh transform (set 2).
INSTANTIATE_TEST_SUITE_P(L1, ConstantTimePicnic, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t> &a_info) {
                             return a_info.param == 1 ? std::string("FiatShamir") : std::string("Unruh");
                         });

const unsigned kFalconLogn = 9;
const size_t kFalconN = size_t(1) << kFalconLogn;

TEST_F(ConstantTime, Falcon512_Signing)
{
    // The key comes from a public seed, before anything is secret; then f, g, F and G are.
    std::vector<int8_t> f(kFalconN), g(kFalconN), F(kFalconN), G(kFalconN);
    std::vector<uint16_t> h(kFalconN), c(kFalconN), tmp16(2 * kFalconN);
    shake256_context rng;
    const uint8_t seed[] = "falcon key of the constant-time test";
    shake256_init_prng_from_seed(&rng, seed, sizeof(seed));
    ASSERT_EQ(qel_falcon_keygen(&rng, f.data(), g.data(), F.data(), h.data(), kFalconLogn), 0);
    ASSERT_EQ(qel_falcon_complete_private(G.data(), f.data(), g.data(), F.data(), kFalconLogn, tmp16.data()), 1);
    for (auto *v : {&f, &g, &F, &G})
        secret(v->data(), v->size());
    std::vector<double> tmp(9 * kFalconN);
    std::vector<int16_t> s2(kFalconN);
    for (uint8_t round = 0; round < 2; round++) {
        shake256_context point;
        uint8_t nonce[QEL_FALCON_NONCE_LEN] = {round};
        qel_keccak_init(&point.sponge, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
        qel_keccak_absorb(&point.sponge, nonce, sizeof(nonce));
        qel_keccak_absorb(&point.sponge, kMessage.data(), kMessage.size());
        qel_falcon_hash_to_point(&point, c.data(), kFalconLogn);
        ASSERT_EQ(shake256_init_prng_from_system(&rng), 0);
        ASSERT_EQ(qel_falcon_sign_dyn_raw(s2.data(), &rng, f.data(), g.data(), F.data(), G.data(), c.data(),
                                          kFalconLogn, tmp.data()),
                  1);
        std::vector<uint16_t> hVerify = h;
        EXPECT_EQ(qel_falcon_verify_raw(c.data(), s2.data(), hVerify.data(), kFalconLogn, tmp16.data()), 1)
            << "round " << int(round);
    }
}

TEST_F(ConstantTime, Falcon512_KeyGenerationUpToTheNtruSolver)
{
    std::vector<int8_t> f(kFalconN), g(kFalconN);
    std::vector<uint16_t> h(kFalconN), tmp16(2 * kFalconN);
    std::vector<double> rt(3 * kFalconN);
    // h becomes the public key only once the solver accepts the candidate, so it stays
    // secret here and the case reads nothing of it: memcheck's reports are the verdict.
    for (int round = 0; round < 2; round++) {
        shake256_context rng;
        ASSERT_EQ(shake256_init_prng_from_system(&rng), 0);
        qel_falcon_keygen_candidate(&rng, f.data(), g.data(), h.data(), kFalconLogn, rt.data(), tmp16.data());
    }
}

} // namespace
