// The ring signatures' algebra: the polynomial layer and its transform, the tables' setup
// text, commitments, coins and spends, and the multiple-input signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qel_enc_ringct20.h"

namespace {

constexpr uint32_t kN = NEWHOPE_RINGCT20_N;
constexpr uint32_t kQ = NEWHOPE_RINGCT20_Q;
constexpr uint32_t k2Q = NEWHOPE_RINGCT20_2Q;

using Vec = std::vector<poly_ringct20>;

// Callers pick mod 2 for secrets and commitment randomness, q for ring elements and 2q for
// responses.
poly_ringct20 randomPoly(std::mt19937 &rng, uint32_t mod)
{
    poly_ringct20 p;
    for (uint16_t &c : p.coeffs)
        c = (uint16_t)(rng() % mod);
    return p;
}

Vec randomVec(std::mt19937 &rng, size_t count, uint32_t mod)
{
    Vec v(count);
    for (poly_ringct20 &p : v)
        p = randomPoly(rng, mod);
    return v;
}

// Schoolbook product in Z_mod[x]/(x^512 + 1).
poly_ringct20 ringMul(const poly_ringct20 &a, const poly_ringct20 &b, uint32_t mod = kQ)
{
    // Holds every a_i·b_j sum by degree; int64 fits even 512 products of 16-bit values.
    std::vector<int64_t> acc(2 * kN, 0);
    for (uint32_t i = 0; i < kN; i++)
        for (uint32_t j = 0; j < kN; j++)
            acc[i + j] += (int64_t)a.coeffs[i] * b.coeffs[j];
    poly_ringct20 r;
    for (uint32_t k = 0; k < kN; k++) {
        // x^512 = −1, so degree k + 512 folds back onto k with a minus sign; C++ % keeps the sign
        // of a negative sum, which the next line lifts into [0, mod).
        int64_t v = (acc[k] - acc[k + kN]) % (int64_t)mod;
        r.coeffs[k] = (uint16_t)(v < 0 ? v + mod : v);
    }
    return r;
}

poly_ringct20 addMod(const poly_ringct20 &a, const poly_ringct20 &b, int sign = 1, uint32_t mod = kQ)
{
    poly_ringct20 r;
    for (uint32_t i = 0; i < kN; i++)
        r.coeffs[i] = (uint16_t)(((int64_t)a.coeffs[i] % mod + sign * ((int64_t)b.coeffs[i] % mod) + mod) % mod);
    return r;
}

// x^k·a mod (x^512 + 1, q), coefficient by coefficient.
poly_ringct20 shiftByHand(const poly_ringct20 &a, uint32_t k)
{
    poly_ringct20 r;
    for (uint32_t i = 0; i < kN; i++) {
        // at runs over [0, 1024); a position past 511 wraps to at − 512 and is negated. For k =
        // 512 every coefficient is negated in place, and for k = 1023 coefficient 0 lands at 511
        // negated while coefficient 1 lands at 0.
        uint32_t at = (i + k) % (2 * kN), v = a.coeffs[i] % kQ;
        if (at < kN)
            r.coeffs[at] = (uint16_t)v;
        else
            r.coeffs[at - kN] = (uint16_t)((kQ - v) % kQ);
    }
    return r;
}

uint32_t powMod(uint32_t g, uint32_t e)
{
    // Square and multiply; every product stays below q² and fits in 64 bits.
    uint64_t r = 1, b = g % kQ;
    for (; e; e >>= 1, b = b * b % kQ)
        if (e & 1)
            r = r * b % kQ;
    return (uint32_t)r;
}

// The transform by its definition: the values at the roots psi^(2i+1) of x^512 + 1, psi = 49.
poly_ringct20 evaluateAtRoots(const poly_ringct20 &a)
{
    poly_ringct20 r;
    for (uint32_t i = 0; i < kN; i++) {
        // Output i is the value at the odd power psi^(2i+1), in natural order, so the transform
        // under test must produce that order.
        uint64_t root = powMod(49, 2 * i + 1), x = 1, sum = 0;
        for (uint32_t j = 0; j < kN; j++, x = x * root % kQ)
            sum = (sum + (a.coeffs[j] % kQ) * x) % kQ;
        r.coeffs[i] = (uint16_t)sum;
    }
    return r;
}

// Only the first differing coefficient is reported, so one wrong polynomial yields one failure
// line instead of 512.
void expectPolyEq(const poly_ringct20 &a, const poly_ringct20 &b, const char *what)
{
    for (uint32_t i = 0; i < kN; i++)
        if (a.coeffs[i] != b.coeffs[i]) {
            ADD_FAILURE() << what << ": coefficient " << i << " is " << a.coeffs[i] << ", expected " << b.coeffs[i];
            return;
        }
}

// The destructor frees the parameters even when an ASSERT leaves the test early.
struct Params {
    ringct20_param_t p{};
    explicit Params(ringct20_kind_t kind) { EXPECT_EQ(ringct20_params_init(&p, kind), 0); }
    ~Params() { ringct20_params_free(&p); }
};

const unsigned char kMsg[] = "spend message";

TEST(Ringct20Poly, TransformIsEvaluationAtTheRootsAndPointwiseIsTheRingProduct)
{
    std::mt19937 rng(1);
    poly_ringct20 a = randomPoly(rng, kQ), b = randomPoly(rng, kQ);
    // Copies are taken because the transform works in place and the originals are needed for the
    // references.
    poly_ringct20 ta = a, tb = b;
    poly_ntt_ringct20(&ta);
    poly_ntt_ringct20(&tb);
    expectPolyEq(ta, evaluateAtRoots(a), "NTT(a)");

    poly_ringct20 back = ta;
    poly_invntt(&back);
    expectPolyEq(back, a, "inverse of NTT(a)");

    poly_ringct20 prod;
    poly_mul_pointwise(&prod, &ta, &tb);
    poly_invntt(&prod);
    // A pointwise product in the transform domain, brought back, must equal the negacyclic
    // schoolbook product.
    expectPolyEq(prod, ringMul(a, b), "pointwise product brought back");

    // poly_shift in the transform domain is the product with x^k.
    for (uint32_t k : {0u, 1u, 300u, 511u, 512u, 1023u}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        poly_ringct20 shifted;
        poly_shift(&shifted, &ta, k);
        poly_invntt(&shifted);
        expectPolyEq(shifted, shiftByHand(a, k), "poly_shift brought back");
    }

    // Pointwise on any 16-bit inputs: a_i·b_i mod q.
    poly_ringct20 x, y, r;
    // The edges go past 5q up to 65535; for i below 49, i % 7 and i / 7 pair each edge with every
    // other one.
    const uint16_t edges[] = {0, 1, kQ - 1, kQ, k2Q - 1, 5 * kQ - 1, 65535};
    for (uint32_t i = 0; i < kN; i++) {
        x.coeffs[i] = i < 49 ? edges[i % 7] : (uint16_t)rng();
        y.coeffs[i] = i < 49 ? edges[i / 7] : (uint16_t)rng();
    }
    poly_mul_pointwise(&r, &x, &y);
    for (uint32_t i = 0; i < kN; i++)
        ASSERT_EQ(r.coeffs[i], (uint32_t)x.coeffs[i] % kQ * (y.coeffs[i] % kQ) % kQ) << "coefficient " << i;
}

TEST(Ringct20Poly, FreezeSerialAndPackingOnEdgeValues)
{
    // Each case gives an input with its reductions mod q and mod 2q; for 65535, 65535 − 5q = 4090
    // and 65535 − 4q = 16379.
    struct Case {
        uint16_t x, mod_q, mod_2q;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {kQ - 1, kQ - 1, kQ - 1},
        {kQ, 0, kQ},
        {k2Q - 1, kQ - 1, k2Q - 1},
        {k2Q, 0, 0},
        {5 * kQ - 1, kQ - 1, kQ - 1},
        {65535, 4090, 16379},
    };
    poly_ringct20 p;
    poly_init(&p);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case &c = cases[i];
        EXPECT_EQ(coeff_freeze(c.x), c.mod_q) << c.x;
        EXPECT_EQ(coeff_freeze2Q(c.x), c.mod_2q) << c.x;
        // The cases go to distinct coefficients and every other coefficient stays zero from
        // poly_init.
        p.coeffs[3 * i] = c.x;
    }
    poly_ringct20 packed_back, serial = p;
    unsigned char bytes[NEWHOPE_RINGCT20_POLYBYTES];
    // The packed form carries values reduced mod q, as the check on packed_back below requires.
    poly_tobytes(bytes, &p);
    poly_frombytes(&packed_back, bytes);
    poly_serial(&serial);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        EXPECT_EQ(serial.coeffs[3 * i], cases[i].mod_q) << cases[i].x;
        EXPECT_EQ(packed_back.coeffs[3 * i], cases[i].mod_q) << cases[i].x;
    }
    // frombytes keeps any 14-bit value as it stands.
    memset(bytes, 0xFF, sizeof(bytes));
    poly_frombytes(&packed_back, bytes);
    EXPECT_EQ(packed_back.coeffs[0], 0x3FFF);
    EXPECT_EQ(packed_back.coeffs[kN - 1], 0x3FFF);
}

// Callers subtract unreduced values (the sampler's, below 5q; constant products, any 16
// bits): every 16-bit b gives (a − b) mod q, also past a + 3q.
TEST(Ringct20Poly, SubtractionTakesAnyCoefficientOfB)
{
    struct Case {
        uint16_t a, b, diff;
    } cases[] = {
        {5, 40000, 9161},
        {5, 65535, 8204},
        {0, 3 * kQ + 1, kQ - 1},
        {1, 3 * kQ + 1, 0},
        {0, 65535, 8199},
        {65535, 65535, 0},
        {65535, 0, 4090},
        {5 * kQ - 1, 3 * kQ, kQ - 1},
        {k2Q, 5 * kQ - 1, 1},
        {0, 3 * kQ, 0},
        {0, 1, kQ - 1},
    };
    // Only the first count coefficients are set; the rest are zero on both sides.
    poly_ringct20 a, b, r;
    poly_init(&a);
    poly_init(&b);
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    for (size_t i = 0; i < count; i++) {
        a.coeffs[i] = cases[i].a;
        b.coeffs[i] = cases[i].b;
    }
    poly_sub_ringct20(&r, &a, &b);
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(r.coeffs[i], cases[i].diff) << cases[i].a << " - " << cases[i].b;

    // Every b against a few a, 512 values of b per call.
    for (uint32_t av : {0u, 5u, kQ - 1, 5 * kQ - 1, 65535u}) {
        poly_setValue(&a, (uint16_t)av);
        // 128 calls of 512 consecutive values cover every 16-bit b for each a.
        for (uint32_t base = 0; base < 65536; base += kN) {
            SCOPED_TRACE("a = " + std::to_string(av) + ", b from " + std::to_string(base));
            for (uint32_t i = 0; i < kN; i++)
                b.coeffs[i] = (uint16_t)(base + i);
            poly_sub_ringct20(&r, &a, &b);
            // addMod reduces both operands first, so it is a reference for any 16-bit b.
            expectPolyEq(r, addMod(a, b, -1), "a - b");
        }
    }
}

TEST(Ringct20Poly, PrintWritesEveryCoefficientAsFourHexDigits)
{
    poly_ringct20 p;
    for (uint32_t i = 0; i < kN; i++)
        p.coeffs[i] = (uint16_t)(i * 131);
    p.coeffs[0] = 0xABCD;
    p.coeffs[1] = 0x000F;
    testing::internal::CaptureStdout();
    poly_print(&p);
    std::string out = testing::internal::GetCapturedStdout();
    // Four digits per coefficient, no separator, and a single newline at the end.
    ASSERT_EQ(out.size(), 4 * kN + 1);
    EXPECT_EQ(out.substr(0, 8), "ABCD000F");
    EXPECT_EQ(out.substr(4 * (kN - 1)), "057D\n"); // 511 · 131 = 0x1057D, kept in 16 bits
}

TEST(Ringct20Poly, NoiseCompressionAndMessageCodecs)
{
    const unsigned char seed[32] = {7};
    poly_ringct20 e1, e2, e3;
    poly_sample(&e1, seed, 0);
    poly_sample(&e2, seed, 0);
    poly_sample(&e3, seed, 1);
    EXPECT_TRUE(poly_equal(&e1, &e2));
    // The output depends on the nonce as well as the seed.
    EXPECT_FALSE(poly_equal(&e1, &e3));
    for (uint16_t c : e1.coeffs)
        ASSERT_TRUE(c >= kQ - 8 && c <= kQ + 8) << c;

    std::mt19937 rng(3);
    // 192 bytes hold 1536 bits, three per coefficient; any such bytes must survive decompress and
    // then compress unchanged.
    unsigned char packed[192], again[192];
    for (unsigned char &b : packed)
        b = (unsigned char)rng();
    poly_ringct20 d;
    poly_decompress(&d, packed);
    poly_compress(again, &d);
    EXPECT_EQ(memcmp(packed, again, sizeof(packed)), 0);

    unsigned char msg[32], out[32];
    for (unsigned char &b : msg)
        b = (unsigned char)rng();
    poly_ringct20 m;
    // The 32 bytes hold 256 bits, spread by frommsg over the 512 coefficients.
    poly_frommsg(&m, msg);
    // Noise below q/8 in each of the two coefficients of a bit leaves the bit as it was.
    for (uint16_t &c : m.coeffs)
        c = (uint16_t)((c + kQ + (int)(rng() % (kQ / 4)) - (int)(kQ / 8) + 1) % kQ);
    poly_tomsg(out, &m);
    EXPECT_EQ(memcmp(msg, out, sizeof(msg)), 0);
}

// "{0x01, 0x02, ...}" rows after the given opening line, up to "};".
std::vector<std::vector<unsigned char>> parseTable(std::istream &in, const std::string &opening)
{
    std::string line;
    // The first line must match the opening exactly; lone commas between rows are skipped.
    std::getline(in, line);
    EXPECT_EQ(line, opening);
    std::vector<std::vector<unsigned char>> rows;
    while (std::getline(in, line) && line != "};") {
        if (line == ",")
            continue;
        EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line.substr(0, 20);
        std::vector<unsigned char> row;
        std::istringstream items(line.substr(1, line.size() - 2));
        std::string item;
        while (std::getline(items, item, ',')) {
            unsigned v = 0;
            // The format skips leading blanks and reads at most two hex digits after 0x.
            EXPECT_EQ(sscanf(item.c_str(), " 0x%2x", &v), 1) << item;
            row.push_back((unsigned char)v);
        }
        rows.push_back(row);
    }
    // The loop also ends at end of input, so this check catches a table without its closing line.
    EXPECT_EQ(line, "};");
    return rows;
}

TEST(Ringct20Lrct, SetupPrintsFreshTablesThatReadBackAsTheSamePolynomials)
{
    const size_t count = 3;
    Vec A(count), H(count), A2(count), H2(count);
    testing::internal::CaptureStdout();
    // Fills A and H and prints both as C arrays, captured from standard output.
    SetupPrintAH(A.data(), H.data(), count);
    std::istringstream text(testing::internal::GetCapturedStdout());
    auto rowsA = parseTable(text, "A_bpoly[3][NEWHOPE_RINGCT20_POLYBYTES] = {");
    auto rowsH = parseTable(text, "H_bpoly[3][NEWHOPE_RINGCT20_POLYBYTES] = {");
    std::string rest;
    // Nothing may follow the second table.
    EXPECT_FALSE(std::getline(text, rest)) << rest;
    ASSERT_EQ(rowsA.size(), count);
    ASSERT_EQ(rowsH.size(), count);
    for (size_t k = 0; k < count; k++) {
        unsigned char packed[NEWHOPE_RINGCT20_POLYBYTES];
        poly_tobytes(packed, &A[k]);
        EXPECT_EQ(rowsA[k], std::vector<unsigned char>(packed, packed + sizeof(packed))) << "A " << k;
        poly_tobytes(packed, &H[k]);
        EXPECT_EQ(rowsH[k], std::vector<unsigned char>(packed, packed + sizeof(packed))) << "H " << k;
        for (uint16_t c : A[k].coeffs)
            ASSERT_LT(c, kQ);
    }
    // A second setup draws new tables, so its A differs from the printed A; A and H differ from
    // each other as well.
    LRCT_Setup(A2.data(), H2.data(), count);
    EXPECT_FALSE(poly_equal(&A[0], &A2[0]));
    EXPECT_FALSE(poly_equal(&A[0], &H[0]));
}

TEST(Ringct20Lrct, CommitmentsFollowTheirDefinitions)
{
    std::mt19937 rng(5);
    const size_t m = 3;
    // The commitment randomness is binary.
    Vec A = randomVec(rng, m, kQ), r = randomVec(rng, m, 2);
    unsigned char data[64];
    for (unsigned char &b : data)
        b = (unsigned char)rng();
    // 64 bytes are 512 bits, one per coefficient; 65 bytes are refused below.
    for (size_t len : {(size_t)0, (size_t)2, sizeof(data)}) {
        SCOPED_TRACE("len " + std::to_string(len));
        poly_ringct20 Ar, d, com, ntt_com;
        poly_init(&Ar);
        poly_init(&d);
        for (size_t k = 0; k < m; k++)
            Ar = addMod(Ar, ringMul(A[k], r[k]));
        for (size_t i = 0; i < 8 * len; i++)
            d.coeffs[i] = (data[i / 8] >> (i % 8)) & 1;
        ASSERT_EQ(LRCT_Com(&com, A.data(), r.data(), m, data, len), 0);
        expectPolyEq(com, addMod(Ar, d), "A·r + d");
        ASSERT_EQ(LRCT_nttCom(&ntt_com, A.data(), r.data(), m, data, len), 0);
        // The only difference from LRCT_Com is that the data polynomial goes through the
        // transform; the A·r term is the same ring product.
        expectPolyEq(ntt_com, addMod(Ar, evaluateAtRoots(d)), "A·r + NTT(d)");
    }
    poly_ringct20 out;
    unsigned char too_much[65] = {0};
    EXPECT_EQ(LRCT_Com(&out, A.data(), r.data(), m, too_much, sizeof(too_much)), -1);
    EXPECT_EQ(LRCT_nttCom(&out, A.data(), r.data(), m, too_much, sizeof(too_much)), -1);
}

TEST(Ringct20Lrct, ShiftsAndConstantProductsOfMatrices)
{
    std::mt19937 rng(9);
    const size_t m = 2, count = 2;
    Vec x = randomVec(rng, m, kQ), list = randomVec(rng, m * count, kQ);
    Vec shifted(m);
    // A shift by 1 moves every coefficient up one place and brings the top coefficient to place 0
    // negated.
    LRCT_MatrixShift(shifted.data(), x.data(), 1, m);
    for (size_t k = 0; k < m; k++) {
        EXPECT_EQ(shifted[k].coeffs[0], (kQ - x[k].coeffs[kN - 1]) % kQ);
        EXPECT_EQ(shifted[k].coeffs[1], x[k].coeffs[0]);
        expectPolyEq(shifted[k], shiftByHand(x[k], 1), "x·X_k");
    }

    // ck0 = x − x^1·list_1 − x^2·list_2, block by block.
    Vec ck0(m);
    LRCT_GetCK0(ck0.data(), x.data(), m, list.data(), count);
    for (size_t k = 0; k < m; k++) {
        poly_ringct20 expected = addMod(x[k], shiftByHand(list[k], 1), -1);
        expected = addMod(expected, shiftByHand(list[m + k], 2), -1);
        expectPolyEq(ck0[k], expected, "ck0");
    }

    Vec X(1), out(1);
    // 40000 is already above 2q.
    poly_setValue(&X[0], 40000);
    X[0].coeffs[1] = 7;
    LRCT_ConstMulMatrix(out.data(), X.data(), 3, 1);
    // 3 · 40000 = 120000 is kept in 16 bits as 54464, not reduced mod q.
    EXPECT_EQ(out[0].coeffs[0], (120000u & 0xFFFF)); // 16 bits, not reduced
    EXPECT_EQ(out[0].coeffs[1], 21u);
}

struct Owner {
    Vec S;
    poly_ringct20 pk;
    Owner(const ringct20_param_t &p, std::mt19937 &rng)
        : S(randomVec(rng, p.mpoly, 2))
    {
        // The public key comes from a binary secret of mpoly polynomials.
        LRCT_KeyGen(&pk, p.A, S.data(), p.mpoly);
    }
};

TEST(Ringct20Lrct, SpendOverThreeCoinsVerifiesOnlyForTheInputAmount)
{
    Params par(MINSEC);
    const ringct20_param_t &p = par.p;
    const size_t m = p.mpoly, M = p.M, w = 3, pi = 1;
    std::mt19937 rng(11);
    std::vector<Owner> owners;
    for (size_t i = 0; i < w; i++)
        owners.emplace_back(p, rng);
    Owner recipient(p, rng);
    // Each amount is two bytes; the one at pi is the amount spent.
    const unsigned char amounts[w][2] = {{10, 0}, {42, 1}, {7, 0}};

    Vec coins(2 * w), r_in(m * w);
    for (size_t i = 0; i < w; i++)
        ASSERT_EQ(LRCT_Mint(&coins[2 * i], &r_in[i * m], &owners[i].pk, p.A, m, amounts[i], 2), 0);
    poly_ringct20 com;
    ASSERT_EQ(LRCT_nttCom(&com, p.A, &r_in[pi * m], m, amounts[pi], 2), 0);
    expectPolyEq(coins[2 * pi + 1], com, "minted commitment");
    expectPolyEq(coins[2 * pi], owners[pi].pk, "minted owner");

    struct Spend {
        poly_ringct20 c0, I;
        Vec z, L, coin_out, r_out;
    };
    auto spend = [&](const unsigned char *amount) {
        // Sizes: w·M responses, w ring keys, an output pair of owner and commitment, and m
        // polynomials of output randomness.
        Spend s{{}, {}, Vec(w * M), Vec(w), Vec(2), Vec(m)};
        EXPECT_EQ(LRCT_Spend(&s.c0, s.z.data(), &s.I, s.L.data(), s.coin_out.data(), s.r_out.data(), &recipient.pk,
                             amount, 2, coins.data(), w, pi, owners[pi].S.data(), &r_in[pi * m], p.A, p.H, m, kMsg,
                             sizeof(kMsg)),
                  0);
        return s;
    };
    Spend s = spend(amounts[pi]);
    for (size_t i = 0; i < w; i++)
        expectPolyEq(s.L[i], addMod(addMod(coins[2 * i], coins[2 * i + 1]), s.coin_out[1], -1), "ring key");
    EXPECT_EQ(LRCT_Verify(p.A, p.H, m, s.L.data(), w, &s.I, &s.c0, s.z.data(), kMsg, sizeof(kMsg)), 1);

    unsigned char other[sizeof(kMsg)];
    memcpy(other, kMsg, sizeof(kMsg));
    other[3] ^= 0x01;
    EXPECT_EQ(LRCT_Verify(p.A, p.H, m, s.L.data(), w, &s.I, &s.c0, s.z.data(), other, sizeof(other)), 0);
    // The bumped coefficient stays below 2q, so it is still a well-formed response and
    // verification must fail on the chain itself.
    s.z[pi * M].coeffs[5] = (uint16_t)((s.z[pi * M].coeffs[5] + 1) % k2Q);
    EXPECT_EQ(LRCT_Verify(p.A, p.H, m, s.L.data(), w, &s.I, &s.c0, s.z.data(), kMsg, sizeof(kMsg)), 0);

    // Another amount than the input's: the ring key's secret is not the one signing.
    const unsigned char more[2] = {43, 1};
    Spend t = spend(more);
    // With 43 against 42, the amount difference stays in the ring key at pi, so signing with the
    // owner's secret and the randomness difference does not close the chain.
    EXPECT_EQ(LRCT_Verify(p.A, p.H, m, t.L.data(), w, &t.I, &t.c0, t.z.data(), kMsg, sizeof(kMsg)), 0);

    // 65 bytes exceed the 64 that fit one bit per coefficient.
    unsigned char too_much[65] = {0};
    Spend u{{}, {}, Vec(w * M), Vec(w), Vec(2), Vec(m)};
    EXPECT_EQ(LRCT_Spend(&u.c0, u.z.data(), &u.I, u.L.data(), u.coin_out.data(), u.r_out.data(), &recipient.pk,
                         too_much, sizeof(too_much), coins.data(), w, pi, owners[pi].S.data(), &r_in[pi * m], p.A, p.H,
                         m, kMsg, sizeof(kMsg)),
              -1);
}

// N inputs over one ring position: each input's own key at pi of its block, decoys elsewhere.
struct Mimo {
    const ringct20_param_t &p;
    // w is the ring width from the parameters and pi the position where each input's real key
    // sits.
    size_t n, w, pi;
    // Layouts by input j: S in blocks of mpoly, L in blocks of w keys, z in blocks of w·M
    // responses, and one key image per input.
    Vec S, L, u, z, I;
    poly_ringct20 c1{};
    Mimo(const ringct20_param_t &par, size_t inputs, size_t pos, std::mt19937 &rng)
        : p(par),
          n(inputs),
          w(par.wLen),
          pi(pos),
          S(randomVec(rng, inputs * par.mpoly, 2)),
          L(inputs * par.wLen),
          z(inputs * par.wLen * par.M),
          I(inputs)
    {
        for (size_t j = 0; j < n; j++)
            for (size_t i = 0; i < w; i++) {
                Vec decoy = randomVec(rng, p.mpoly, 2);
                // A decoy is drawn at every position, including pi, where it goes unused.
                LRCT_KeyGen(&L[j * w + i], p.A, i == pi ? &S[j * p.mpoly] : decoy.data(), p.mpoly);
            }
    }
    int sign(std::mt19937 &rng)
    {
        // Fresh masks on each call make a second signature differ while the key images stay the
        // same.
        u = randomVec(rng, n * p.M, k2Q);
        return MIMO_LRCT_SigGen(&c1, z.data(), p.A, S.data(), u.data(), p.mpoly, I.data(), n, L.data(), w, pi, kMsg,
                                sizeof(kMsg));
    }
    int verify(const unsigned char *msg = kMsg, size_t len = sizeof(kMsg)) const
    {
        return MIMO_LRCT_SigVer(&c1, z.data(), I.data(), n, p.A, p.mpoly, L.data(), w, msg, len);
    }
};

class Ringct20Mimo : public testing::Test
{
protected:
    // Members initialise in declaration order, so par is set up before p refers to it.
    Params par{MINSEC};
    const ringct20_param_t &p = par.p;
    std::mt19937 rng{13};
};

TEST_F(Ringct20Mimo, TwoInputsSignVerifyLinkAndRefuseTampering)
{
    Mimo sig(p, 2, 2, rng);
    ASSERT_EQ(sig.sign(rng), 0);
    EXPECT_EQ(sig.verify(), 1);
    EXPECT_EQ(sig.verify(kMsg, sizeof(kMsg) - 1), 0);

    // The key images belong to the inputs' secrets: equal across signatures, one per input.
    Vec first_images = sig.I;
    poly_ringct20 first_c1 = sig.c1;
    ASSERT_EQ(sig.sign(rng), 0);
    EXPECT_EQ(sig.verify(), 1);
    EXPECT_FALSE(poly_equal(&first_c1, &sig.c1));
    for (size_t j = 0; j < 2; j++) {
        expectPolyEq(sig.I[j], first_images[j], "key image of the same input");
        poly_ringct20 image;
        LRCT_KeyGen(&image, p.A, &sig.S[j * p.mpoly], p.mpoly);
        expectPolyEq(sig.I[j], image, "X·S_j");
    }
    EXPECT_FALSE(poly_equal(&sig.I[0], &sig.I[1]));

    // One coefficient of one response of the second input.
    const size_t at = (1 * sig.w + 0) * p.M + 3;
    sig.z[at].coeffs[100] = (uint16_t)((sig.z[at].coeffs[100] + 1) % k2Q);
    EXPECT_EQ(sig.verify(), 0);
    // Adding 2q − 1 modulo 2q undoes the +1.
    sig.z[at].coeffs[100] = (uint16_t)((sig.z[at].coeffs[100] + k2Q - 1) % k2Q);
    EXPECT_EQ(sig.verify(), 1);
    // Each image is bound to its own input, so swapping them breaks the signature.
    std::swap(sig.I[0], sig.I[1]);
    EXPECT_EQ(sig.verify(), 0);
}

TEST_F(Ringct20Mimo, OneInputIsTheSingleInputSignature)
{
    Mimo sig(p, 1, 0, rng);
    ASSERT_EQ(sig.sign(rng), 0);
    EXPECT_EQ(sig.verify(), 1);
    // A one-input signature verifies as a single-input one when H is taken to be A.
    EXPECT_EQ(
        LRCT_SigVer(&sig.c1, sig.z.data(), p.A, p.A, p.mpoly, sig.I.data(), sig.L.data(), sig.w, kMsg, sizeof(kMsg)),
        1);
    // And the other way round.
    Vec u = randomVec(rng, p.M, k2Q);
    ASSERT_EQ(LRCT_SigGen(&sig.c1, sig.z.data(), p.A, p.A, sig.S.data(), u.data(), p.mpoly, sig.I.data(), sig.L.data(),
                          sig.w, sig.pi, kMsg, sizeof(kMsg)),
              0);
    EXPECT_EQ(sig.verify(), 1);
    // pi equal to w is one past the last ring position.
    EXPECT_EQ(MIMO_LRCT_SigGen(&sig.c1, sig.z.data(), p.A, sig.S.data(), u.data(), p.mpoly, sig.I.data(), 1,
                               sig.L.data(), sig.w, sig.w, kMsg, sizeof(kMsg)),
              -1)
        << "a position outside the ring";
}

// The forgery that works when q·c vanishes from the chain, with two inputs: random responses
// and c_1 set to the hash of the last position's values without the challenge term.
TEST_F(Ringct20Mimo, ChainForgeryWithoutTheSecretsIsRejected)
{
    Mimo forged(p, 2, 0, rng);
    const size_t M = p.M, w = forged.w, n = forged.n;
    // Random responses below 2q and random images below q; no secret is used.
    forged.z = randomVec(rng, n * w * M, k2Q);
    forged.I = randomVec(rng, n, kQ);
    Vec lifted(n * M), values(2 * n), Ahat(M);
    for (size_t j = 0; j < n; j++)
        LRCT_Lift(&lifted[j * M], p.A, &forged.I[j], p.mpoly);
    for (size_t j = 0; j < n; j++) {
        // The responses at the last ring position of input j.
        const poly_ringct20 *zj = &forged.z[(j * w + w - 1) * M];
        LRCT_Lift(Ahat.data(), p.A, &forged.L[j * w + w - 1], p.mpoly);
        LRCT_MatrixMulPoly(&values[2 * j], Ahat.data(), zj, M);
        LRCT_MatrixMulPoly(&values[2 * j + 1], &lifted[j * M], zj, M);
    }
    // c1 is hashed from the ring, the lifted images and values that leave out the challenge term,
    // so a verifier whose chain dropped that term would accept it.
    LRCT_Challenge(&forged.c1, forged.L.data(), n * w, lifted.data(), n * M, kMsg, sizeof(kMsg), values.data(),
                   values.size());
    EXPECT_EQ(forged.verify(), 0);
}

} // namespace
