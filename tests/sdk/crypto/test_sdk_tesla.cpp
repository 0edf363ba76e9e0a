// SIG_TESLA: the five parameter sets against the published answers, verification codes,
// the key type's sizes and readers fed malformed buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kat_drbg.h"
#include "kat_sign.h"
#include "qel_enc_tesla.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyPair {
    tesla_public_key_t pub{};
    tesla_private_key_t priv{};
    KeyPair() = default;
    KeyPair(const KeyPair &) = delete;
    ~KeyPair()
    {
        free(pub.data);
        free(priv.data);
    }
};

struct Signature {
    tesla_signature_t sig{};
    Signature() = default;
    Signature(const Signature &) = delete;
    ~Signature() { free(sig.sig_data); }
};

struct SetFile {
    uint32_t kind;
    const char *name;
    const char *digest; // whole 100-entry file
    bool whole_file_matches; // entries 0 and 1 match for every set; see WholeAnswerFiles
};

const SetFile kSets[] = {
    {TESLA_KIND_I, "qTesla-I", "be777e1e676cdaa27f754a87f78b64b64ca46be32efaefdccec0255f98c1d22c", true},
    {TESLA_KIND_III_SIZE, "qTesla-III-size", "4b428d092069da528a8e0eb824dd9fe514a46f8dd1a229cd471efb2caec12fe8", true},
    {TESLA_KIND_III_SPEED, "qTesla-III-speed", "42b483637fe5dca5dff2f818d42d671d0e7842fbe237749940fe464f089904ac",
     false},
    {TESLA_KIND_P_I, "qTesla-p-I", "eeb6cb645ebdd9124be3b4dc23983667f252beac7235f1569b7afcd19f7b835d", true},
    {TESLA_KIND_P_III, "qTesla-p-III", "61a844b9e4d256855e2622f3ff5e2f90cb91b828395ee37c975a58c2837b0317", true},
};

// Key pair from randombytes() and a signature in the answer files' form: signature, then message.
kat::SignOutput runEntry(uint32_t kind, const Bytes &msg)
{
    tesla_param_t p;
    tesla_params_init(&p, kind);
    KeyPair kp;
    Signature s;
    kat::SignOutput out;
    if (tesla_crypto_sign_keypair(&kp.pub, &kp.priv, kind, nullptr, 0) ||
        tesla_crypto_sign(&s.sig, msg.data(), msg.size(), &kp.priv))
        return out;
    out.pk.assign(kp.pub.data, kp.pub.data + p.public_key_bytes);
    out.sk.assign(kp.priv.data, kp.priv.data + p.secret_key_bytes);
    out.sm.assign(s.sig.sig_data, s.sig.sig_data + s.sig.sig_len);
    out.sm.insert(out.sm.end(), msg.begin(), msg.end());
    return out;
}

TEST(Tesla, KnownAnswersMatchByteForByteAndVerify)
{
    for (const SetFile &set : kSets) {
        kat::RspFile rsp = kat::readRsp(kat::katDir() + "/qtesla-r1/PQCsignKAT_" + set.name + ".first2.rsp");
        ASSERT_EQ(rsp.entries.size(), 2u) << set.name;
        EXPECT_EQ(rsp.header, set.name);
        tesla_param_t p;
        ASSERT_EQ(tesla_params_init(&p, set.kind), 1);
        for (const kat::Entry &e : rsp.entries) {
            SCOPED_TRACE(std::string(set.name) + " count " + e.at("count"));
            Bytes msg = kat::unhex(e.at("msg"));
            kat::SignOutput out;
            {
                kat::ScopedRandomSource source(kat::unhex(e.at("seed")));
                out = runEntry(set.kind, msg);
            }
            EXPECT_EQ(kat::hex(out.pk), e.at("pk"));
            EXPECT_EQ(kat::hex(out.sk), e.at("sk"));
            EXPECT_EQ(std::to_string(out.sm.size()), e.at("smlen"));
            EXPECT_EQ(kat::hex(out.sm), e.at("sm"));

            // The published signature verifies through our verification.
            Bytes pk = kat::unhex(e.at("pk")), sm = kat::unhex(e.at("sm"));
            tesla_public_key_t pub{set.kind, pk.data()};
            tesla_signature_t sig{set.kind, sm.data(), p.signature_bytes};
            EXPECT_EQ(tesla_crypto_sign_open(&sig, msg.data(), msg.size(), &pub), 0);
        }
    }
}

TEST(Tesla, WholeAnswerFilesMatchTheirDigests)
{
    if (!kat::fullRunsAffordable())
        GTEST_SKIP() << "whole-file runs only in the optimised build without sanitizers";
    // III-speed differs in one later entry, where the published answers were made by
    // reading two words past the sampler's stream (bytes that no description fixes); its
    // digest is checked to differ still, so a change shows up here.
    for (const SetFile &set : kSets)
        EXPECT_EQ(set.whole_file_matches,
                  kat::signFileSha256(set.name, 100, [&](const Bytes &msg) { return runEntry(set.kind, msg); }) ==
                      set.digest)
            << set.name;
}

} // namespace
