// Kyber-512 and NewHope1024-CPA-KEM: the known-answer entries through the answer files'
// generator, the whole-file digest where it is cheap, and the key objects' exchange.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "crypto_test_util.h"
#include "kat_drbg.h"
#include "kyber512_ref.h"
#include "newhope1024cpa.h"
#include "qel_enc_kyber.h"

#if defined(__SANITIZE_ADDRESS__)
#define KEM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEM_SANITIZED 1
#endif
#endif

namespace {

struct Kem {
    const char *name;
    std::string rsp; // below the known-answer folder
    std::string fullDigest; // SHA-256 of the whole 100-entry file
    size_t pk, sk, ct, ss;
    std::function<int(uint8_t *, uint8_t *)> keypair;
    std::function<int(uint8_t *, uint8_t *, const uint8_t *)> enc;
    std::function<int(uint8_t *, const uint8_t *, const uint8_t *)> dec;
    qel_enc_key_type type;
};

const std::vector<Kem> &kems()
{
    static const std::vector<Kem> list = {
        {"Kyber512", "kyber512-r3/PQCkemKAT_1632.first2.rsp",
         "E9C2BD37133FCB40772F81559F14B1F58DCCD1C816701BE9BA6214D43BAF4547", KYBER512_PUBLICKEYBYTES,
         KYBER512_SECRETKEYBYTES, KYBER512_CIPHERTEXTBYTES, KYBER512_BYTES, pqcrystals_kyber512_ref_keypair,
         pqcrystals_kyber512_ref_enc, pqcrystals_kyber512_ref_dec, QEL_ENC_KEY_TYPE_KEM_KYBER512},
        {"NewHope1024-CPAKEM", "newhope1024cpa/PQCkemKAT_1792.first2.rsp",
         "CF072752573FD560D952D87317959A3623169AF2C56CFDD0FAED0D8FEE60CD9D", NEWHOPE1024CPA_PUBLICKEYBYTES,
         NEWHOPE1024CPA_SECRETKEYBYTES, NEWHOPE1024CPA_CIPHERTEXTBYTES, NEWHOPE1024CPA_BYTES, cpapke_keypair,
         crypto_kem_enc, crypto_kem_dec, QEL_ENC_KEY_TYPE_NEWHOPE_CPA_KEM},
    };
    return list;
}

struct Entry {
    Bytes pk, sk, ct, ss, ss2;
};

// One answer-file entry: re-seed, key pair, encapsulation, then decapsulation.
Entry runEntry(const Kem &k, const Bytes &seed)
{
    Entry e{Bytes(k.pk), Bytes(k.sk), Bytes(k.ct), Bytes(k.ss), Bytes(k.ss)};
    kat::ScopedRandomSource source(seed);
    EXPECT_EQ(0, k.keypair(e.pk.data(), e.sk.data()));
    EXPECT_EQ(0, k.enc(e.ct.data(), e.ss.data(), e.pk.data()));
    EXPECT_EQ(0, k.dec(e.ss2.data(), e.ct.data(), e.sk.data()));
    return e;
}

std::string sha256(const std::string &s)
{
    uint8_t d[32];
    SHA256(reinterpret_cast<const uint8_t *>(s.data()), s.size(), d);
    return kat::hex(d, sizeof(d));
}

} // namespace

TEST(SdkKem, KnownAnswerEntriesMatch)
{
    for (const Kem &k : kems()) {
        std::string error;
        kat::RspFile file = kat::readRsp(kat::katDir() + "/" + k.rsp, &error);
        ASSERT_EQ(k.name, file.header) << error;
        ASSERT_EQ(2u, file.entries.size());
        for (auto &want : file.entries) {
            SCOPED_TRACE(std::string(k.name) + " count " + want["count"]);
            Entry got = runEntry(k, kat::unhex(want["seed"]));
            EXPECT_EQ(want["pk"], kat::hex(got.pk));
            EXPECT_EQ(want["sk"], kat::hex(got.sk));
            EXPECT_EQ(want["ct"], kat::hex(got.ct));
            EXPECT_EQ(want["ss"], kat::hex(got.ss));
            EXPECT_EQ(want["ss"], kat::hex(got.ss2));
            // One flipped ciphertext bit gives another secret, without an error.
            Bytes ct = got.ct, ss(k.ss);
            ct[5] ^= 1;
            EXPECT_EQ(0, k.dec(ss.data(), ct.data(), got.sk.data()));
            EXPECT_NE(got.ss, ss);
        }
    }
}

// All 100 entries rebuilt as the answer file's text, against the digest of the whole file.
TEST(SdkKem, WholeAnswerFileDigest)
{
#ifdef KEM_SANITIZED
    GTEST_SKIP() << "the two entries above cover the sanitizer build";
#endif
    for (const Kem &k : kems()) {
        kat::Drbg driver(kat::driverEntropy().data());
        std::vector<Bytes> seeds;
        for (int i = 0; i < 100; i++)
            seeds.push_back(driver.bytes(48));
        std::string text = std::string("# ") + k.name + "\n\n";
        for (int i = 0; i < 100; i++) {
            Entry e = runEntry(k, seeds[i]);
            text += "count = " + std::to_string(i) + "\nseed = " + kat::hex(seeds[i]) + "\npk = " + kat::hex(e.pk) +
                    "\nsk = " + kat::hex(e.sk) + "\nct = " + kat::hex(e.ct) + "\nss = " + kat::hex(e.ss) + "\n\n";
        }
        EXPECT_EQ(k.fullDigest, sha256(text)) << k.name;
    }
}

TEST(SdkKem, KeyObjectsAgreeAndCheckSizes)
{
    for (const Kem &k : kems()) {
        SCOPED_TRACE(k.name);
        KeyPtr alice(qel_enc_key_new_generate(k.type, nullptr, 0, nullptr, 0, 0));
        ASSERT_NE(nullptr, alice);
        ASSERT_EQ(k.pk, alice->pub_key_data_size);
        ASSERT_EQ(k.sk, alice->_inheritor_size);
        KeyPtr bob(qel_enc_key_new(k.type));
        // A longer public message is accepted and its first bytes used; a shorter one refused.
        Bytes msg = keyPub(alice.get());
        msg.push_back(0xEE);
        void *reply = nullptr;
        SdkLogCapture cap;
        EXPECT_EQ(0u, bob->gen_bob_shared_key(bob.get(), msg.data(), k.pk - 1, &reply));
        EXPECT_EQ(nullptr, reply);
        ASSERT_EQ(k.ct, bob->gen_bob_shared_key(bob.get(), msg.data(), msg.size(), &reply));
        ASSERT_EQ(k.ss, bob->priv_key_data_size);
        Bytes ct(static_cast<uint8_t *>(reply), static_cast<uint8_t *>(reply) + k.ct);
        free(reply);
        EXPECT_EQ(0u, alice->gen_alice_shared_key(alice.get(), nullptr, k.ct - 1, ct.data()));
        EXPECT_EQ(nullptr, alice->priv_key_data);
        // A copy of the initiator finishes as well as the original.
        KeyPtr copy(qel_enc_key_dup(alice.get()));
        ASSERT_NE(nullptr, copy);
        ASSERT_EQ(k.ss, copy->gen_alice_shared_key(copy.get(), nullptr, ct.size(), ct.data()));
        ASSERT_EQ(k.ss, alice->gen_alice_shared_key(alice.get(), nullptr, ct.size(), ct.data()));
        EXPECT_EQ(keyPriv(bob.get()), keyPriv(alice.get()));
        EXPECT_EQ(keyPriv(bob.get()), keyPriv(copy.get()));
        // A secret key of the wrong length (as a parsed key could carry) is refused.
        copy->_inheritor_size -= 1;
        EXPECT_EQ(0u, copy->gen_alice_shared_key(copy.get(), nullptr, ct.size(), ct.data()));
        copy->_inheritor_size += 1;
    }
}

// The variant with the 2020 domain-separation bytes is another scheme: none of its answers may match.
TEST(SdkKem, NewHopeIsTheVersionWithoutDomainSeparation)
{
    const Kem &nh = kems()[1];
    kat::RspFile file = kat::readRsp(kat::katDir() + "/newhope1024cpa/PQCkemKAT_1792.domainsep2020.first2.rsp");
    ASSERT_EQ(2u, file.entries.size());
    for (auto &other : file.entries) {
        Entry got = runEntry(nh, kat::unhex(other["seed"]));
        EXPECT_NE(other["pk"], kat::hex(got.pk));
        EXPECT_NE(other["sk"], kat::hex(got.sk));
        EXPECT_NE(other["ct"], kat::hex(got.ct));
        EXPECT_NE(other["ss"], kat::hex(got.ss));
    }
}
