// PICNIC: the six parameter sets against the published answers (keys from the answer
// generator, deterministic signatures byte for byte), verification and its refusals, and the
// key type's sizes, set choice, inheritor and update.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_picnic.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SigDeleter {
    void operator()(picnic_signature *s) const { picnic_freeSignature(s); }
};
using SigPtr = std::unique_ptr<picnic_signature, SigDeleter>;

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

picnic_params paramsOf(uint32_t set)
{
    picnic_params p{};
    EXPECT_EQ(picnic_get_param_set(set, &p), 0);
    return p;
}

// The key type's 68-byte public key from the answer files' form: set byte || p || C.
Bytes publicFromAnswer(const Bytes &pk, const picnic_params &p)
{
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
    if (!sig || picnic_sign(priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_PUBLIC + PICNIC_PUB_CIPHERTEXT,
                            priv + PICNIC_PRIV_PUBLIC + PICNIC_PUB_PLAINTEXT, msg.data(), msg.size(), sig.get(), &p))
        return Bytes();
    int len = picnic_serializeSignature(sig.get(), out.data(), out.size(), &p);
    if (len <= 0)
        return Bytes();
    out.resize((size_t)len);
    return out;
}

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
    if (picnic_keys_gen(priv, pub, set, nullptr, 0))
        return out;
    const uint8_t *pt = pub + PICNIC_PUB_PLAINTEXT, *ct = pub + PICNIC_PUB_CIPHERTEXT;
    out.pk.push_back((uint8_t)set);
    out.pk.insert(out.pk.end(), pt, pt + p.state_bytes);
    out.pk.insert(out.pk.end(), ct, ct + p.state_bytes);
    out.sk.push_back((uint8_t)set);
    out.sk.insert(out.sk.end(), priv + PICNIC_PRIV_KEY, priv + PICNIC_PRIV_KEY + p.state_bytes);
    out.sk.insert(out.sk.end(), out.pk.begin() + 1, out.pk.end());
    Bytes sig = signBytes(priv, msg, p);
    uint32_t len = (uint32_t)sig.size();
    for (int i = 0; i < 4; i++)
        out.sm.push_back((uint8_t)(len >> (8 * i)));
    out.sm.insert(out.sm.end(), msg.begin(), msg.end());
    out.sm.insert(out.sm.end(), sig.begin(), sig.end());
    return out;
}

TEST(Picnic, KnownAnswersMatchByteForByteAndVerify)
{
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
                kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
                out = runEntry(set.set, msg);
            }
            EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
            EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
            EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
            EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

            // The published signature verifies here; one flipped bit anywhere in it does not.
            Bytes pub = publicFromAnswer(kat::unhex(e.at("pk")), p), sm = kat::unhex(e.at("sm"));
            const uint8_t *sig = sm.data() + 4 + msg.size();
            size_t sig_len = sm.size() - 4 - msg.size();
            EXPECT_EQ(verifyBytes(pub.data(), msg, sig, sig_len, p), 0);
            for (size_t at : {(size_t)0, (size_t)p.challenge_bytes + 3, sig_len / 2, sig_len - 1}) {
                Bytes bad(sig, sig + sig_len);
                bad[at] ^= 0x10;
                EXPECT_NE(verifyBytes(pub.data(), msg, bad.data(), bad.size(), p), 0) << "byte " << at;
            }
            Bytes other = msg;
            other[0] ^= 1;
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

} // namespace
