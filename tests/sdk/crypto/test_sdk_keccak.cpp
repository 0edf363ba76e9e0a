// Keccak sponge against OpenSSL's SHA-3 and SHAKE as an independent oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "qel_keccak.h"

namespace {

// Builds n fixed bytes where byte i is the low 8 bits of i*131 + 7 + (i >> 8), so the run shifts
// after every 256 bytes instead of repeating; e.g. i = 2 gives 269, stored as 13.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 131 + 7 + (i >> 8));
    return v;
}

// Hashes in with OpenSSL under md and returns out_len bytes. Failures are recorded with EXPECT
// rather than ASSERT, so the caller still gets a buffer back and the comparison that follows
// reports the mismatch.
std::vector<uint8_t> oracle(const EVP_MD *md, const std::vector<uint8_t> &in, size_t out_len)
{
    std::vector<uint8_t> out(out_len);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx, in.data(), in.size()));
    // SHAKE digests carry the XOF flag and are finished with the call that takes any output
    // length; a fixed digest must report exactly out_len bytes.
    if (EVP_MD_flags(md) & EVP_MD_FLAG_XOF) {
        EXPECT_EQ(1, EVP_DigestFinalXOF(ctx, out.data(), out_len));
    } else {
        unsigned int n = 0;
        EXPECT_EQ(1, EVP_DigestFinal_ex(ctx, out.data(), &n));
        EXPECT_EQ(out_len, n);
    }
    EVP_MD_CTX_free(ctx);
    return out;
}

// Lowercase hex, high nibble first, so 0xA7 becomes "a7"; comparing strings makes a failing byte
// readable in the test output.
std::string hex(const std::vector<uint8_t> &v)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Lengths around every rate (72, 136, 168) and their multiples.
const size_t kLengths[] = {0,   1,   7,   8,   9,   63,  71,  72,  73,  135, 136, 137,  143,  144,
                           167, 168, 169, 200, 271, 272, 273, 335, 336, 337, 504, 1000, 1024, 4099};

// Each length goes through SHA3-256 and SHA3-512, so inputs just below, at and just above a rate
// multiple put the padding either in the last partial block or in a block of its own.
TEST(SdkKeccak, FixedDigestsMatchOracleOverManyLengths)
{
    for (size_t len : kLengths) {
        auto in = pattern(len);
        std::vector<uint8_t> d256(32), d512(64);
        qel_sha3_256(d256.data(), in.data(), in.size());
        qel_sha3_512(d512.data(), in.data(), in.size());
        EXPECT_EQ(hex(oracle(EVP_sha3_256(), in, 32)), hex(d256)) << "SHA3-256 length " << len;
        EXPECT_EQ(hex(oracle(EVP_sha3_512(), in, 64)), hex(d512)) << "SHA3-512 length " << len;
    }
}

// Output lengths such as 168/169 and 1344 (8 × 168) make squeezes end exactly on, just past, or
// many blocks beyond a SHAKE128 block edge, for every input length.
TEST(SdkKeccak, ShakeMatchesOracleOverInputAndOutputLengths)
{
    const size_t outs[] = {1, 16, 32, 135, 136, 137, 168, 169, 500, 1344};
    for (size_t len : kLengths) {
        auto in = pattern(len);
        for (size_t out_len : outs) {
            std::vector<uint8_t> a(out_len), b(out_len);
            qel_shake128(a.data(), out_len, in.data(), in.size());
            qel_shake256(b.data(), out_len, in.data(), in.size());
            EXPECT_EQ(hex(oracle(EVP_shake128(), in, out_len)), hex(a)) << "SHAKE128 " << len << "/" << out_len;
            EXPECT_EQ(hex(oracle(EVP_shake256(), in, out_len)), hex(b)) << "SHAKE256 " << len << "/" << out_len;
        }
    }
}

TEST(SdkKeccak, KnownAnswersForEmptyInput)
{
    // These expected strings are fixed answers that do not come from OpenSSL, so they still catch
    // an error shared by both implementations.
    std::vector<uint8_t> iv(16), d(32);
    qel_shake128(iv.data(), iv.size(), "", 0);
    EXPECT_EQ("7f9c2ba4e88f827d616045507605853e", hex(iv));
    qel_sha3_256(d.data(), "", 0);
    EXPECT_EQ("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a", hex(d));
}

// Absorbing in ragged pieces and squeezing in ragged pieces gives one stream.
TEST(SdkKeccak, IncrementalAbsorbAndMultiBlockSqueezeEqualOneShot)
{
    struct Case {
        size_t rate;
        uint8_t suffix;
        const EVP_MD *md;
    };
    // Only SHAKE variants appear because squeezing 2765 bytes needs an extendable output on the
    // OpenSSL side as well.
    const Case cases[] = {{QEL_SHAKE128_RATE, QEL_KECCAK_SUFFIX_SHAKE, EVP_shake128()},
                          {QEL_SHAKE256_RATE, QEL_KECCAK_SUFFIX_SHAKE, EVP_shake256()}};
    // Piece sizes are cycled by k % 7; sizes such as 167 and 200 make single calls cross block
    // edges at both rates.
    const size_t pieces[] = {1, 3, 8, 13, 64, 167, 200};
    auto in = pattern(1500);
    // 16 × 168 + 77 = 2765 bytes: sixteen whole SHAKE128 blocks, then a squeeze that stops partway
    // through a block.
    const size_t total = 16 * 168 + 77;
    for (const Case &c : cases) {
        auto want = oracle(c.md, in, total);
        qel_keccak_sponge s;
        qel_keccak_init(&s, c.rate, c.suffix);
        size_t off = 0;
        for (size_t k = 0; off < in.size(); k++) {
            // The last piece is clipped to what remains, so exactly all 1500 bytes are absorbed.
            size_t n = std::min(pieces[k % 7], in.size() - off);
            qel_keccak_absorb(&s, in.data() + off, n);
            off += n;
        }
        std::vector<uint8_t> got(total);
        off = 0;
        for (size_t k = 0; off < total; k++) {
            // The piece list is read three steps later here, starting at 13, so squeeze boundaries
            // fall in different places than the absorb boundaries did.
            size_t n = std::min(pieces[(k + 3) % 7], total - off);
            qel_keccak_squeeze(&s, got.data() + off, n);
            off += n;
        }
        EXPECT_EQ(hex(want), hex(got)) << "rate " << c.rate;
    }
}

TEST(SdkKeccak, ThreePermutationsAtOnceEqualThreeInTurn)
{
    uint64_t x[3][25], y[3][25];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 25; i++)
            x[k][i] = y[k][i] = 0x9e3779b97f4a7c15ull * (uint64_t)(25 * k + i + 1);
    // Three rounds feed each result back in, so the batched permutation must keep matching on its
    // own output, not only on the first input.
    for (int round = 0; round < 3; round++) {
        qel_keccak_f1600_x3(x[0], x[1], x[2]);
        for (auto &st : y)
            qel_keccak_f1600(st);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(0, memcmp(x[k], y[k], sizeof(x[k]))) << "state " << k << " after " << round + 1;
    }
}

// Three sponges squeezed together give each its own stream: in step (inputs of one length)
// and out of step (inputs of different lengths, or one already squeezed from).
TEST(SdkKeccak, ThreeSpongesSqueezedTogetherGiveTheirOwnStreams)
{
    struct Case {
        size_t in_len[3];
        size_t pre_squeeze; // bytes squeezed from the first sponge alone beforehand
    };
    // Cases: equal lengths, all empty, 300 bytes (past one block at either rate), lengths one
    // apart, and a first sponge that is 5 bytes ahead.
    const Case cases[] = {
        {{33, 33, 33}, 0}, {{0, 0, 0}, 0}, {{300, 300, 300}, 0}, {{33, 34, 33}, 0}, {{33, 33, 33}, 5}};
    // The pieces add to 1845 bytes: 840 is five SHAKE128 blocks, and 167/168/169 fall around a
    // block edge.
    const size_t pieces[] = {840, 1, 167, 168, 169, 500};
    auto in = pattern(900);
    for (const Case &c : cases) {
        for (size_t rate : {size_t(QEL_SHAKE128_RATE), size_t(QEL_SHAKE256_RATE)}) {
            const EVP_MD *md = rate == QEL_SHAKE128_RATE ? EVP_shake128() : EVP_shake256();
            qel_keccak_sponge s[3];
            std::vector<uint8_t> got[3], want[3];
            size_t total = c.pre_squeeze;
            for (size_t n : pieces)
                total += n;
            for (int k = 0; k < 3; k++) {
                // Each message starts 100 bytes further into the pattern, so inputs of the same
                // length still differ; the furthest read ends at 200 + 300 = 500 of 900.
                std::vector<uint8_t> msg(in.begin() + 100 * k, in.begin() + 100 * k + c.in_len[k]);
                // The oracle gives the whole stream, including the bytes the first sponge gives
                // out alone.
                want[k] = oracle(md, msg, total);
                qel_keccak_init(&s[k], rate, QEL_KECCAK_SUFFIX_SHAKE);
                qel_keccak_absorb(&s[k], msg.data(), msg.size());
                got[k].resize(total);
            }
            // With pre_squeeze 0 this squeezes nothing; otherwise those bytes fill the front of
            // got[0], so its joint output continues from offset pre_squeeze.
            qel_keccak_squeeze(&s[0], got[0].data(), c.pre_squeeze);
            size_t off[3] = {c.pre_squeeze, 0, 0};
            for (size_t n : pieces) {
                qel_keccak_sponge *const sp[3] = {&s[0], &s[1], &s[2]};
                uint8_t *const out[3] = {got[0].data() + off[0], got[1].data() + off[1], got[2].data() + off[2]};
                qel_keccak_squeeze_x3(sp, out, n);
                for (size_t &o : off)
                    o += n;
            }
            for (int k = 0; k < 3; k++) {
                // Only the first sponge reaches total; the others stop at 1845, so both vectors
                // are cut to what was actually squeezed.
                got[k].resize(off[k]);
                want[k].resize(off[k]);
                EXPECT_EQ(hex(want[k]), hex(got[k]))
                    << "sponge " << k << ", inputs " << c.in_len[0] << "/" << c.in_len[1] << "/" << c.in_len[2]
                    << ", rate " << rate << ", squeezed alone first " << c.pre_squeeze;
            }
        }
    }
}

// Three jobs of any rates, phases and lengths run together leave the bytes and the sponges
// that absorbing and then squeezing each sponge alone would: the sponges are compared by
// what they give next.
TEST(SdkKeccak, ThreeJobsRunTogetherEqualEachAlone)
{
    struct Job {
        size_t rate;
        size_t pre_absorb; // bytes absorbed alone beforehand
        size_t pre_squeeze; // bytes squeezed alone beforehand (0: still absorbing)
        size_t in_len, out_len;
    };
    struct Case {
        const char *what;
        Job job[3];
        bool skip_second; // the second job has no sponge
    };
    // In the first case two SHAKE128 lanes squeeze 840 bytes while the third absorbs 1760 bytes at
    // rate 136, which is 12 blocks plus 128 bytes, before squeezing 48.
    const Case cases[] = {
        {"matrix-like squeezes beside a long absorb",
         {{168, 33, 0, 0, 840}, {168, 33, 0, 0, 840}, {136, 0, 0, 1760, 48}},
         false},
        {"absorbs ending on a block edge, one with no output",
         {{136, 0, 0, 272, 0}, {72, 5, 0, 139, 1}, {168, 0, 0, 168, 200}},
         false},
        {"sponges already squeezing, inputs ignored",
         {{168, 10, 7, 50, 500}, {136, 0, 1, 0, 135}, {72, 3, 0, 0, 0}},
         false},
        {"an empty lane", {{136, 0, 0, 1000, 64}, {168, 0, 0, 0, 0}, {136, 7, 0, 0, 333}}, true},
        {"nothing to do", {{168, 0, 0, 0, 0}, {136, 0, 0, 0, 0}, {72, 0, 0, 0, 0}}, false},
    };
    auto data = pattern(4000);
    for (const Case &c : cases) {
        qel_keccak_sponge run[3], alone[3];
        std::vector<uint8_t> got[3], want[3];
        qel_keccak_job jobs[3];
        for (int k = 0; k < 3; k++) {
            const Job &j = c.job[k];
            // Each job reads from its own 500-byte offset; the longest read, 1000 bytes from
            // offset 0, stays inside the 4000-byte pattern.
            const uint8_t *in = data.data() + 500 * k;
            qel_keccak_init(&run[k], j.rate, QEL_KECCAK_SUFFIX_SHAKE);
            qel_keccak_absorb(&run[k], in, j.pre_absorb);
            std::vector<uint8_t> pre(j.pre_squeeze);
            if (j.pre_squeeze)
                qel_keccak_squeeze(&run[k], pre.data(), pre.size());
            // A struct copy taken after the pre-steps gives the reference sponge the same starting
            // point as the batched one.
            alone[k] = run[k];
            got[k].assign(j.out_len, 0);
            want[k].assign(j.out_len, 0);
            jobs[k] = {&run[k], in + j.pre_absorb, j.in_len, got[k].data(), j.out_len};
            // The reference runs the same absorb-then-squeeze calls on one sponge at a time, so
            // whatever absorb does to a sponge that is already squeezing is also what the batched
            // run must do.
            qel_keccak_absorb(&alone[k], in + j.pre_absorb, j.in_len);
            if (j.out_len)
                qel_keccak_squeeze(&alone[k], want[k].data(), j.out_len);
        }
        // A null sponge marks the lane as unused; its buffers and sponge are then skipped in the
        // checks below.
        if (c.skip_second)
            jobs[1].sponge = nullptr;
        qel_keccak_run_x3(jobs);
        for (int k = 0; k < 3; k++) {
            if (c.skip_second && k == 1)
                continue;
            EXPECT_EQ(hex(want[k]), hex(got[k])) << c.what << ": job " << k;
            std::vector<uint8_t> next_run(300), next_alone(300);
            // Squeezing 300 bytes, more than any rate, after 77 more bytes runs at least one
            // further permutation, so state beyond the bytes already read must match too.
            qel_keccak_absorb(&run[k], data.data(), 77);
            qel_keccak_absorb(&alone[k], data.data(), 77);
            qel_keccak_squeeze(&run[k], next_run.data(), next_run.size());
            qel_keccak_squeeze(&alone[k], next_alone.data(), next_alone.size());
            EXPECT_EQ(hex(next_alone), hex(next_run)) << c.what << ": sponge " << k << " afterwards";
        }
    }
}

} // namespace
