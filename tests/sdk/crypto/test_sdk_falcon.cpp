// Falcon scheme core: keys from the answer files' seeds, their signatures, the encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_rand.h"
#include "qel_falcon.h"
#include "qel_falcon_internal.h"

namespace {

// Pairs an answer file with its log2 degree: 9 for the 512 files, 10 for the 1024 files.
struct KatCase {
    const char *file;
    unsigned logn;
};

// Entries 0 and 1 are the files the sampler test and the fixture use; entry 1 is the Falcon-1024
// file whose count 1 has its own test.
const KatCase kKatFiles[] = {
    {"falcon512_PQCsignKAT_1281.first2.rsp", 9},
    {"falcon1024_PQCsignKAT_2305.first2.rsp", 10},
    {"falcon512_2020code_PQCsignKAT_1281.first2.rsp", 9},
    {"falcon1024_2020code_PQCsignKAT_2305.first2.rsp", 10},
};

// An empty header is taken as a failed read and reported with the reader's error. The test still
// goes on with what came back, so its loops over entries simply run zero times.
kat::RspFile loadKat(const char *a_file)
{
    std::string err;
    kat::RspFile rsp = kat::readRsp(kat::katDir() + "/falcon-r3/" + a_file, &err);
    EXPECT_FALSE(rsp.header.empty()) << a_file << ": " << err;
    return rsp;
}

// rc is falcon_keygen_make's return code; the tests expect 0 on success.
struct KeyPair {
    int rc;
    std::vector<uint8_t> sk, pk;
};

// Key generation the way the answer files' driver runs it: 48 generator bytes seed the stream.
KeyPair keygenFromDrbg(kat::Drbg &a_drbg, unsigned a_logn)
{
    // These 48 bytes must be the first draw. The sampler test skips exactly this many before
    // taking the nonce and the sampler seed from the same stream.
    std::vector<uint8_t> seed = a_drbg.bytes(48);
    shake256_context rng;
    shake256_init_prng_from_seed(&rng, seed.data(), seed.size());
    KeyPair kp;
    // The buffers are sized exactly for the degree. Keygen rejects one byte less (see
    // KeyGenerationChecksItsArguments: 1281/897 for degree 512, 2305/1793 for 1024).
    kp.sk.resize(FALCON_PRIVKEY_SIZE(a_logn));
    kp.pk.resize(FALCON_PUBKEY_SIZE(a_logn));
    std::vector<uint8_t> tmp(FALCON_TMPSIZE_KEYGEN(a_logn));
    kp.rc = falcon_keygen_make(&rng, a_logn, kp.sk.data(), kp.sk.size(), kp.pk.data(), kp.pk.size(), tmp.data(),
                               tmp.size());
    return kp;
}

// The signed-message form is L (2 bytes), nonce, message, 0x20 + logn, s2; the detached
// form the verifier takes is 0x30 + logn, nonce, s2.
std::vector<uint8_t> detachedFromSm(const std::vector<uint8_t> &a_sm, size_t a_mlen, unsigned a_logn)
{
    // Offsets in a_sm: 0–1 length, 2–41 nonce, 42 to 42+mlen−1 message, 42+mlen the 0x20+logn
    // byte, then s2. Nothing checks that a_sm holds at least 43+mlen bytes.
    std::vector<uint8_t> sig;
    // For logn 9 the detached header is 0x39, while the signed-message byte is 0x29.
    sig.push_back(static_cast<uint8_t>(0x30 + a_logn));
    sig.insert(sig.end(), a_sm.begin() + 2, a_sm.begin() + 42);
    // The +1 skips the 0x20+logn byte, so only s2 follows the nonce.
    sig.insert(sig.end(), a_sm.begin() + 42 + static_cast<long>(a_mlen) + 1, a_sm.end());
    return sig;
}

int verify(const std::vector<uint8_t> &a_sig, int a_type, const std::vector<uint8_t> &a_pk,
           const std::vector<uint8_t> &a_msg)
{
    // The degree comes from the low nibble of the public key header. An empty key falls back to 9
    // so a work area can still be sized. The cap at 10 keeps the degree-11 key case (header 11 →
    // 11) at a valid size, so the verifier itself reports the format error.
    unsigned logn = a_pk.empty() ? 9 : (a_pk[0] & 0x0F);
    std::vector<uint8_t> tmp(FALCON_TMPSIZE_VERIFY(logn > 10 ? 10 : logn));
    return falcon_verify(a_sig.data(), a_sig.size(), a_type, a_pk.data(), a_pk.size(), a_msg.data(), a_msg.size(),
                         tmp.data(), tmp.size());
}

// True under AddressSanitizer, found through GCC's macro or Clang's __has_feature. The sampler
// test uses it to cut its work to one entry per file.
bool isSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace

TEST(FalconKat, KeysFromTheSeedsMatchByteForByte)
{
    for (const KatCase &c : kKatFiles) {
        kat::RspFile rsp = loadKat(c.file);
        for (const kat::Entry &e : rsp.entries) {
            // Count 1 is skipped in both degree-1024 files, not just the 2021 one.
            if (c.logn == 10 && e.at("count") == "1")
                continue; // its own case below
            kat::Drbg drbg(kat::unhex(e.at("seed")).data());
            KeyPair kp = keygenFromDrbg(drbg, c.logn);
            ASSERT_EQ(kp.rc, 0) << c.file << " count " << e.at("count");
            EXPECT_EQ(kat::hex(kp.pk), e.at("pk")) << c.file << " count " << e.at("count");
            EXPECT_EQ(kat::hex(kp.sk), e.at("sk")) << c.file << " count " << e.at("count");
        }
    }
}

// The solver of the code that made the files gives up on some candidates that have a
// reduced solution; entry 1 of Falcon-1024 meets one (its 18th candidate). The exact
// solver here keeps it, so the key differs from the file but must work; with that one
// give-up replayed, the file's key comes out.
TEST(FalconKat, Degree1024Count1UnderAnExactSolver)
{
    kat::RspFile rsp = loadKat(kKatFiles[1].file);
    ASSERT_GE(rsp.entries.size(), 2u);
    const kat::Entry &e = rsp.entries[1];
    kat::Drbg drbg(kat::unhex(e.at("seed")).data());
    KeyPair kp = keygenFromDrbg(drbg, 10);
    ASSERT_EQ(kp.rc, 0);
    bool same = kat::hex(kp.pk) == e.at("pk") && kat::hex(kp.sk) == e.at("sk");
    RecordProperty("matches_answer_file", same ? "yes" : "no");
    std::printf("Falcon-1024 count 1: key %s the answer file\n", same ? "equals" : "differs from");
    // Whatever the candidate, the key must be a working key pair.
    shake256_context rng;
    // Any fixed seed will do here; the signature only has to verify.
    shake256_init_prng_from_seed(&rng, "x", 1);
    std::vector<uint8_t> sig(FALCON_SIG_COMPRESSED_MAXSIZE(10)), tmp(FALCON_TMPSIZE_SIGNDYN(10));
    // len goes in as the buffer's capacity and comes back as the signature's real length.
    size_t len = sig.size();
    std::vector<uint8_t> msg = {1, 2, 3};
    ASSERT_EQ(falcon_sign_dyn(&rng, sig.data(), &len, FALCON_SIG_COMPRESSED, kp.sk.data(), kp.sk.size(), msg.data(),
                              msg.size(), tmp.data(), tmp.size()),
              0);
    sig.resize(len);
    EXPECT_EQ(verify(sig, FALCON_SIG_COMPRESSED, kp.pk, msg), 0);

    int solved = 0;
    // The hook returns 1 only on its first call, because solved starts at 0 and is incremented
    // each time. That makes keygen give up on the first solved candidate, as the other solver did.
    qel_falcon_set_solved_hook([](void *a_n) { return (*static_cast<int *>(a_n))++ == 0 ? 1 : 0; }, &solved);
    // A fresh generator from the same seed, so the replay draws the same 48 key bytes.
    kat::Drbg again(kat::unhex(e.at("seed")).data());
    KeyPair replayed = keygenFromDrbg(again, 10);
    // The hook is global state. It is cleared before the ASSERT below, so a failure cannot leave
    // it installed for later tests.
    qel_falcon_set_solved_hook(nullptr, nullptr);
    ASSERT_EQ(replayed.rc, 0);
    EXPECT_EQ(kat::hex(replayed.pk), e.at("pk"));
    EXPECT_EQ(kat::hex(replayed.sk), e.at("sk"));
}

TEST(FalconKat, EverySignatureVerifiesAfterReframingAndAFlippedBitFails)
{
    for (const KatCase &c : kKatFiles) {
        kat::RspFile rsp = loadKat(c.file);
        for (const kat::Entry &e : rsp.entries) {
            std::vector<uint8_t> pk = kat::unhex(e.at("pk")), msg = kat::unhex(e.at("msg"));
            std::vector<uint8_t> sm = kat::unhex(e.at("sm"));
            size_t mlen = std::stoul(e.at("mlen"));
            // The byte after the message must be 0x20+logn, e.g. 0x29 for Falcon-512.
            ASSERT_EQ(sm[42 + mlen], 0x20 + c.logn);
            // L counts the header byte plus s2, which is everything after the message. With mlen
            // 33 and a 700-byte sm, L must be 700−42−33 = 625.
            EXPECT_EQ((size_t)((sm[0] << 8) | sm[1]), sm.size() - 42 - mlen) << "length prefix";
            std::vector<uint8_t> sig = detachedFromSm(sm, mlen, c.logn);
            std::string where = std::string(c.file) + " count " + e.at("count");
            EXPECT_EQ(verify(sig, FALCON_SIG_COMPRESSED, pk, msg), 0) << where;
            // Format 0 accepts any encoding, so the compressed signature must pass here too.
            EXPECT_EQ(verify(sig, 0, pk, msg), 0) << where;
            std::vector<uint8_t> bad = sig;
            // sig[0] is the header, so sig[1] is the first nonce byte. Changing it changes the
            // hashed point, so decoding still succeeds but the check fails.
            bad[1] ^= 0x01; // nonce
            EXPECT_EQ(verify(bad, FALCON_SIG_COMPRESSED, pk, msg), FALCON_ERR_BADSIG) << where;
            bad = sig;
            // A flipped bit in the middle of s2 may break the compressed decoding (format error)
            // or just the equation (bad signature). That is why only "not 0" is required.
            bad[sig.size() / 2] ^= 0x10; // s2
            EXPECT_NE(verify(bad, FALCON_SIG_COMPRESSED, pk, msg), 0) << where;
            std::vector<uint8_t> badMsg = msg;
            badMsg[0] ^= 0x80;
            EXPECT_EQ(verify(sig, FALCON_SIG_COMPRESSED, pk, badMsg), FALCON_ERR_BADSIG) << where;
        }
    }
}

namespace {

// The answer files' signed-message form, made below the entry point from the driver's
// nonce and sampler seed: L (2 bytes), nonce, message, 0x20 + logn, compressed s2.
std::vector<uint8_t> signedMessage(unsigned a_logn, const std::vector<uint8_t> &a_sk, const std::vector<uint8_t> &a_msg,
                                   const std::vector<uint8_t> &a_nonce, const std::vector<uint8_t> &a_seed)
{
    // Decodes the answer file's private key: skip the header byte, then f and g at
    // max_fg_bits[logn] bits each, then F at 8 bits. G is not stored and is recomputed.
    size_t n = (size_t)1 << a_logn;
    std::vector<int8_t> f(n), g(n), F(n), G(n);
    std::vector<uint16_t> c(2 * n);
    size_t u = 1, bits = qel_falcon_max_fg_bits[a_logn];
    u += qel_falcon_trim_i8_decode(f.data(), a_logn, bits, a_sk.data() + u, a_sk.size() - u);
    u += qel_falcon_trim_i8_decode(g.data(), a_logn, bits, a_sk.data() + u, a_sk.size() - u);
    u += qel_falcon_trim_i8_decode(F.data(), a_logn, 8, a_sk.data() + u, a_sk.size() - u);
    // Every byte must be consumed. complete_private recomputes G from f, g and F, with c as
    // scratch, and must return 1.
    if (u != a_sk.size() || qel_falcon_complete_private(G.data(), f.data(), g.data(), F.data(), a_logn, c.data()) != 1)
        return {};
    shake256_context hd, rng;
    // The challenge point is SHAKE256 over nonce then message, written into c and reusing the
    // scratch.
    qel_keccak_init(&hd.sponge, QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE);
    qel_keccak_absorb(&hd.sponge, a_nonce.data(), a_nonce.size());
    qel_keccak_absorb(&hd.sponge, a_msg.data(), a_msg.size());
    qel_falcon_hash_to_point(&hd, c.data(), a_logn);
    // The sampler's randomness comes only from a_seed. The same seed as the driver therefore gives
    // the same s2.
    shake256_init_prng_from_seed(&rng, a_seed.data(), a_seed.size());
    // 9n doubles is the work area sign_dyn_raw is given.
    std::vector<double> tmp(9 * n);
    std::vector<int16_t> s2(n);
    if (qel_falcon_sign_dyn_raw(s2.data(), &rng, f.data(), g.data(), F.data(), G.data(), c.data(), a_logn,
                                tmp.data()) != 1)
        return {};
    // Room for the worst case: 2 length bytes, 40 nonce bytes, message, header byte, and at most
    // 2n bytes of compressed s2, which is written straight into place at 43+mlen.
    std::vector<uint8_t> out(2 + 40 + a_msg.size() + 1 + 2 * n);
    size_t v = qel_falcon_comp_encode(out.data() + 43 + a_msg.size(), 2 * n, s2.data(), a_logn);
    // comp_encode returns the encoded length; 0 means s2 did not fit.
    if (!v)
        return {};
    // L is big-endian and counts the header byte, so v = 600 gives 601 = 0x0259, stored as 0x02,
    // 0x59.
    out[0] = (uint8_t)((v + 1) >> 8);
    out[1] = (uint8_t)(v + 1);
    // a_nonce must hold at least 40 bytes.
    std::memcpy(out.data() + 2, a_nonce.data(), 40);
    std::memcpy(out.data() + 42, a_msg.data(), a_msg.size());
    out[42 + a_msg.size()] = (uint8_t)(0x20 + a_logn);
    // Trims the unused worst-case room.
    out.resize(43 + a_msg.size() + v);
    return out;
}

} // namespace

// Signing below the entry point with the driver's nonce and sampler seed reproduces the
// answer files' signatures of the 2021 code bit for bit.
TEST(FalconKat, SamplerReproducesTheSignedMessages)
{
    // Only the 2021-code files, whose signatures this sampler reproduces.
    for (const KatCase &c : {kKatFiles[0], kKatFiles[1]}) {
        kat::RspFile rsp = loadKat(c.file);
        for (const kat::Entry &e : rsp.entries) {
            // Under AddressSanitizer only count 0 of each file is signed, to keep the run short.
            if (isSanitized() && e.at("count") != "0")
                continue;
            kat::Drbg drbg(kat::unhex(e.at("seed")).data());
            drbg.bytes(48); // the key pair's seed
            // The driver's draw order after the 48 key bytes: 40 nonce bytes, then 48 sampler seed
            // bytes.
            std::vector<uint8_t> nonce = drbg.bytes(40), seed = drbg.bytes(48);
            std::vector<uint8_t> sm =
                signedMessage(c.logn, kat::unhex(e.at("sk")), kat::unhex(e.at("msg")), nonce, seed);
            EXPECT_EQ(kat::hex(sm), e.at("sm")) << c.file << " count " << e.at("count");
        }
    }
}

namespace {

// Entries whose published key comes from a later candidate because the solver of the code
// that made the files gave up on one that has a reduced solution (the exact solver here
// keeps it). Falcon-1024 entries 4 and 90 also met such failures; there the exact solver
// rejects the same candidate, so they need no replay.
struct WholeFile {
    // replayedGiveUps holds 0-based entry indices (Falcon-1024's 1 is the count-1 case above).
    // digest is the hex SHA-256 the regenerated file must have.
    unsigned logn;
    const char *header, *digest;
    std::vector<int> replayedGiveUps;
};

const WholeFile kWholeFiles[] = {
    {9, "Falcon-512", "dd75c946fdedef4ec46a2bee7e10c65c9126f1a839b9ced6921fd45f7354b5cd", {50}},
    {10,
     "Falcon-1024",
     "036a0bf5260573cec44977284dfef756cd1143db9961b981bd1fb55828acb20d",
     {1, 14, 25, 35, 42, 61, 65, 83, 94}},
};

// Rejects the first solved candidate of the entries listed, once each.
struct GiveUpReplay {
    // entry starts at −1 and is incremented before each keygen, so the first message is entry 0.
    // used is reset per entry, so each listed entry rejects exactly one candidate.
    const std::vector<int> *entries;
    int entry = -1;
    bool used = false;
    static int hook(void *a_self)
    {
        auto *self = static_cast<GiveUpReplay *>(a_self);
        bool listed = std::find(self->entries->begin(), self->entries->end(), self->entry) != self->entries->end();
        if (!listed || self->used)
            return 0;
        self->used = true;
        return 1;
    }
};

} // namespace

// All 100 entries of both answer files regenerated the driver's way, keys and signed
// messages, with the other solver's give-ups replayed: the digests of the whole files match.
TEST(FalconKat, WholeAnswerFilesMatchWithTheOtherSolversGiveUpsReplayed)
{
    // 100 keygens and signatures per degree are too slow in other builds.
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised native build without sanitizers";
    for (const WholeFile &w : kWholeFiles) {
        GiveUpReplay replay;
        replay.entries = &w.replayedGiveUps;
        // replay is a local of this iteration and stays alive until the hook is cleared below.
        qel_falcon_set_solved_hook(GiveUpReplay::hook, &replay);
        std::string digest = kat::signFileSha256(w.header, 100, [&](const std::vector<uint8_t> &a_msg) {
            replay.entry++;
            replay.used = false;
            kat::SignOutput out;
            std::vector<uint8_t> seed(48), nonce(40), sseed(48);
            // The key seed, nonce and sampler seed are drawn in the driver's order, 48, 40 and 48
            // bytes.
            randombytes(seed.data(), (int)seed.size());
            shake256_context rng;
            shake256_init_prng_from_seed(&rng, seed.data(), seed.size());
            out.sk.resize(FALCON_PRIVKEY_SIZE(w.logn));
            out.pk.resize(FALCON_PUBKEY_SIZE(w.logn));
            std::vector<uint8_t> tmp(FALCON_TMPSIZE_KEYGEN(w.logn));
            // If keygen fails, out keeps an empty sm, so the digest can only mismatch.
            if (falcon_keygen_make(&rng, w.logn, out.sk.data(), out.sk.size(), out.pk.data(), out.pk.size(), tmp.data(),
                                   tmp.size()) != 0)
                return out;
            randombytes(nonce.data(), (int)nonce.size());
            randombytes(sseed.data(), (int)sseed.size());
            out.sm = signedMessage(w.logn, out.sk, a_msg, nonce, sseed);
            return out;
        });
        // The hook is global, so it is cleared before the next degree installs its own replay.
        qel_falcon_set_solved_hook(nullptr, nullptr);
        EXPECT_EQ(digest, w.digest) << w.header;
    }
}

// The sampler's conversions of secret doubles, against libm and the compiler's own
// conversions: signed zeros, exact integers, the neighbours of integers, halves (rounded to
// even), the ends of the domain, |x| < 2^51 - 1, and random values of every magnitude in it.
namespace {

std::vector<double> roundingEdgeValues()
{
    // 2251799813685246 is 2^51−2, the largest even integer inside |x| < 2^51−1. top ± 0.5 are
    // exact because doubles below 2^51 have a spacing of 0.25 or finer.
    const double top = 2251799813685246.0; // 2^51 - 2
    std::vector<double> xs = {0.0,
                              -0.0,
                              0.5,
                              -0.5,
                              1.5,
                              -1.5,
                              2.5,
                              -2.5,
                              12289.0,
                              -12289.0,
                              1e-300,
                              -1e-300,
                              top,
                              -top,
                              top - 0.5,
                              -(top - 0.5),
                              top + 0.5,
                              -(top + 0.5),
                              1125899906842623.5,
                              -1125899906842624.5};
    // Each value paired with its two neighbours: nextafter toward 0 and toward v*2, which lies
    // further from 0 with the same sign.
    for (double v : {1.0, -1.0, 3.0, -3.0, 1024.0, -1024.0, 2147483648.0, -2147483648.0, 4294967296.0, -4294967296.0,
                     1125899906842624.0, -1125899906842624.0, top, -top}) {
        xs.push_back(std::nextafter(v, 0.0));
        xs.push_back(std::nextafter(v, v * 2));
    }
    // A fixed seed keeps the random values the same on every run.
    std::mt19937_64 gen(51);
    for (int i = 0; i < 20000; i++) {
        // A mantissa in [0.5, 1) scaled by 2^k, k from −1 to 50, gives |x| in [0.25, 2^50). For
        // example, k = 50 covers [2^49, 2^50).
        double x = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(gen), (int)(gen() % 52) - 1);
        xs.push_back(gen() & 1 ? x : -x);
    }
    return xs;
}

} // namespace

TEST(FalconSampler, FloorMatchesLibmAtEdgeValues)
{
    for (double x : roundingEdgeValues())
        ASSERT_EQ(qel_falcon_floor(x), (int64_t)std::floor(x)) << "x = " << std::hexfloat << x;
}

TEST(FalconSampler, RintMatchesLlrintAtEdgeValues)
{
    for (double x : roundingEdgeValues())
        ASSERT_EQ(qel_falcon_rint(x), (int64_t)std::llrint(x)) << "x = " << std::hexfloat << x;
}

// Unsigned truncation is checked from 0 up to just below 2^64, including 2^63 and the largest
// double under 2^64, where the cast is still defined.
TEST(FalconSampler, TruncationMatchesTheCastBelow2To64)
{
    std::vector<double> xs = {0.0,
                              -0.0,
                              0.75,
                              1.0,
                              4294967295.5,
                              4294967296.0,
                              4294967296.5,
                              4503599627370497.0,
                              9007199254740994.0,
                              0.6931471805599453 * 9223372036854775808.0,
                              std::nextafter(9223372036854775808.0, 0.0),
                              9223372036854775808.0,
                              std::nextafter(18446744073709551616.0, 0.0)};
    std::mt19937_64 gen(63);
    for (int i = 0; i < 20000; i++)
        xs.push_back(std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(gen), (int)(gen() % 64)));
    for (double x : xs)
        ASSERT_EQ(qel_falcon_trunc_u64(x), (uint64_t)x) << "x = " << std::hexfloat << x;
}

namespace {

// The first entry of the Falcon-512 2021-code file, with its signature reframed for the verifier.
struct Fixture512 {
    std::vector<uint8_t> pk, sk, msg, sig; // sig: detached compressed form
};

Fixture512 fixture512()
{
    kat::RspFile rsp = loadKat(kKatFiles[0].file);
    const kat::Entry &e = rsp.entries.at(0);
    Fixture512 fx;
    fx.pk = kat::unhex(e.at("pk"));
    fx.sk = kat::unhex(e.at("sk"));
    fx.msg = kat::unhex(e.at("msg"));
    // The message length doubles as mlen, since the file's message is the whole msg.
    fx.sig = detachedFromSm(kat::unhex(e.at("sm")), fx.msg.size(), 9);
    return fx;
}

// Signs five 0x01 bytes with a fixed generator seed into a 2000-byte buffer. Only the work area
// size and the format vary, so each case isolates the argument under test.
int signWith(const std::vector<uint8_t> &a_sk, int a_type, size_t a_tmp, std::vector<uint8_t> *a_sig = nullptr)
{
    shake256_context rng;
    shake256_init_prng_from_seed(&rng, "s", 1);
    std::vector<uint8_t> sig(2000), tmp(a_tmp), msg(5, 1);
    size_t len = sig.size();
    int rc = falcon_sign_dyn(&rng, sig.data(), &len, a_type, a_sk.data(), a_sk.size(), msg.data(), msg.size(),
                             tmp.data(), tmp.size());
    sig.resize(len);
    if (a_sig)
        *a_sig = sig;
    return rc;
}

} // namespace

// Outside signature and key bytes: each malformed form is refused with the format error,
// never read past its end.
TEST(FalconCodec, VerifierRefusesMalformedSignaturesAndKeys)
{
    Fixture512 fx = fixture512();
    // The unaltered fixture must verify, so each failure below comes from its own mutation.
    ASSERT_EQ(verify(fx.sig, FALCON_SIG_COMPRESSED, fx.pk, fx.msg), 0);
    auto with = [](std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t> &)> &f) {
        f(b);
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> sig, pk;
        int type, rc;
    } cases[] = {
        {"zero padding, compressed", with(fx.sig, [](auto &b) { b.push_back(0); }), fx.pk, FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"zero padding, any format", with(fx.sig, [](auto &b) { b.push_back(0); }), fx.pk, 0, 0},
        {"non-zero byte after s2", with(fx.sig, [](auto &b) { b.push_back(1); }), fx.pk, 0, FALCON_ERR_FORMAT},
        {"cut short", with(fx.sig, [](auto &b) { b.resize(b.size() - 1); }), fx.pk, FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"nonce only", with(fx.sig, [](auto &b) { b.resize(41); }), fx.pk, FALCON_SIG_COMPRESSED, FALCON_ERR_FORMAT},
        {"40 bytes", with(fx.sig, [](auto &b) { b.resize(40); }), fx.pk, FALCON_SIG_COMPRESSED, FALCON_ERR_FORMAT},
        {"minus zero first", with(fx.sig, [](auto &b) { b[41] = 0x80, b[42] |= 0x80; }), fx.pk, FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"unary part too long", with(fx.sig, [](auto &b) { std::fill(b.begin() + 42, b.begin() + 46, 0); }), fx.pk,
         FALCON_SIG_COMPRESSED, FALCON_ERR_FORMAT},
        {"padding bits set", with(fx.sig, [](auto &b) { b.back() |= 1; }), fx.pk, FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"other degree in header", with(fx.sig, [](auto &b) { b[0] = 0x3A; }), fx.pk, FALCON_SIG_COMPRESSED,
         FALCON_ERR_BADSIG},
        {"fixed-width header, wrong size", with(fx.sig, [](auto &b) { b[0] = 0x59; }), fx.pk, 0, FALCON_ERR_FORMAT},
        {"compressed as padded", fx.sig, fx.pk, FALCON_SIG_PADDED, FALCON_ERR_FORMAT},
        {"compressed as fixed width", fx.sig, fx.pk, FALCON_SIG_CT, FALCON_ERR_FORMAT},
        {"unknown format", fx.sig, fx.pk, 4, FALCON_ERR_BADARG},
        {"public key value q", fx.sig, with(fx.pk, [](auto &b) { b[1] = 0xC0, b[2] = 0x04; }), FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"public key header", fx.sig, with(fx.pk, [](auto &b) { b[0] = 0x19; }), FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"public key short", fx.sig, with(fx.pk, [](auto &b) { b.pop_back(); }), FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
        {"public key of degree 11", fx.sig, with(fx.pk, [](auto &b) { b[0] = 11; }), FALCON_SIG_COMPRESSED,
         FALCON_ERR_FORMAT},
    };
    // Every case reuses the fixture's message.
    for (const Case &c : cases)
        EXPECT_EQ(verify(c.sig, c.type, c.pk, fx.msg), c.rc) << c.what;
    // A work area one byte short is refused with the size error before anything is read.
    std::vector<uint8_t> tmp(FALCON_TMPSIZE_VERIFY(9) - 1);
    EXPECT_EQ(falcon_verify(fx.sig.data(), fx.sig.size(), 0, fx.pk.data(), fx.pk.size(), fx.msg.data(), fx.msg.size(),
                            tmp.data(), tmp.size()),
              FALCON_ERR_SIZE);
}

// A private key that decodes but is not one key generation makes is refused before the
// sampler runs on it: its basis need not be short (or even a basis).
TEST(FalconCodec, SignerRefusesPrivateKeysThatAreNoKeys)
{
    Fixture512 fx = fixture512();
    const size_t dyn = FALCON_TMPSIZE_SIGNDYN(9);
    std::vector<uint8_t> sig;
    // The genuine key must sign and verify first, so the refusals below are due to the key alone.
    ASSERT_EQ(signWith(fx.sk, FALCON_SIG_COMPRESSED, dyn, &sig), 0);
    EXPECT_EQ(verify(sig, FALCON_SIG_COMPRESSED, fx.pk, std::vector<uint8_t>(5, 1)), 0);

    // f = 1, g = 0, F = 0 encodes fine and gives G = 0: a singular basis
    std::vector<int8_t> one(512, 0), zero(512, 0);
    one[0] = 1;
    std::vector<uint8_t> degenerate(FALCON_PRIVKEY_SIZE(9));
    // 0x59 is the degree-512 private key header; the "public key header" case below replaces it
    // with 0x09.
    degenerate[0] = 0x59;
    size_t u = 1;
    u += qel_falcon_trim_i8_encode(degenerate.data() + u, degenerate.size() - u, one.data(), 9, 6);
    u += qel_falcon_trim_i8_encode(degenerate.data() + u, degenerate.size() - u, zero.data(), 9, 6);
    u += qel_falcon_trim_i8_encode(degenerate.data() + u, degenerate.size() - u, zero.data(), 9, 8);
    // 1 header byte + 2×384 bytes for 6-bit f and g + 512 bytes for 8-bit F = 1281, exactly the
    // degree-512 private key size.
    ASSERT_EQ(u, degenerate.size());

    struct Case {
        const char *what;
        std::vector<uint8_t> sk;
        int type;
        size_t tmp;
        int rc;
    } cases[] = {
        {"singular basis", degenerate, FALCON_SIG_COMPRESSED, dyn, FALCON_ERR_FORMAT},
        {"F changed",
         [&] {
             auto b = fx.sk;
             // f takes bytes 1–384, g 385–768 and F 769–1280, so byte 800 lies inside F. The
             // altered F no longer completes f and g into a valid key.
             b[800] ^= 0x01;
             return b;
         }(),
         FALCON_SIG_COMPRESSED, dyn, FALCON_ERR_FORMAT},
        {"most negative code in f",
         [&] {
             auto b = fx.sk;
             // Sets the first 6-bit code of f to 100000, the most negative value.
             b[1] = 0x80;
             return b;
         }(),
         FALCON_SIG_COMPRESSED, dyn, FALCON_ERR_FORMAT},
        {"public key header",
         [&] {
             auto b = fx.sk;
             b[0] = 0x09;
             return b;
         }(),
         FALCON_SIG_COMPRESSED, dyn, FALCON_ERR_FORMAT},
        {"one byte short",
         [&] {
             auto b = fx.sk;
             b.pop_back();
             return b;
         }(),
         FALCON_SIG_COMPRESSED, dyn, FALCON_ERR_FORMAT},
        {"tree-sized work area", fx.sk, FALCON_SIG_COMPRESSED, FALCON_TMPSIZE_SIGNTREE(9), FALCON_ERR_SIZE},
        {"unknown format", fx.sk, 0, dyn, FALCON_ERR_BADARG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(signWith(c.sk, c.type, c.tmp), c.rc) << c.what;
}

TEST(FalconCodec, KeyGenerationChecksItsArguments)
{
    shake256_context rng;
    shake256_init_prng_from_seed(&rng, "k", 1);
    // Buffers big enough for degree 1024, so only the sizes passed in each case are short.
    std::vector<uint8_t> sk(2305), pk(1793), tmp(FALCON_TMPSIZE_KEYGEN(10));
    struct Case {
        const char *what;
        unsigned logn;
        size_t sk, pk, tmp;
        int rc;
    } cases[] = {
        {"degree 0", 0, 2305, 1793, tmp.size(), FALCON_ERR_BADARG},
        {"degree 11", 11, 2305, 1793, tmp.size(), FALCON_ERR_BADARG},
        {"private key room", 9, 1280, 897, tmp.size(), FALCON_ERR_SIZE},
        {"public key room", 9, 1281, 896, tmp.size(), FALCON_ERR_SIZE},
        {"work area", 10, 2305, 1793, FALCON_TMPSIZE_KEYGEN(10) - 1, FALCON_ERR_SIZE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(falcon_keygen_make(&rng, c.logn, sk.data(), c.sk, pk.data(), c.pk, tmp.data(), c.tmp), c.rc)
            << c.what;
}
