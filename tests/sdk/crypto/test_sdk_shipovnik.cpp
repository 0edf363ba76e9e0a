// SIG_SHIPOVNIK: fixed-size keys and signatures on the SDK's hash-based signature (not the
// published encodings), its size checks and result codes, and the returned signing failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qel_enc_key.h"
#include "qel_enc_shipovnik.h"
#include "sdk_log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Releases the key buffers through the SHIPOVNIK release first and only then frees the record,
// because that release works on the record's fields and the record must still exist.
struct KeyDeleter {
    void operator()(qel_enc_key *k) const
    {
        qel_enc_sig_shipovnik_private_and_public_keys_delete(k);
        free(k);
    }
};
using Key = std::unique_ptr<qel_enc_key, KeyDeleter>;

Key makeKey()
{
    // calloc zero-fills the record, so every pointer and size starts as null or zero before the
    // two SHIPOVNIK calls fill it in.
    Key key((qel_enc_key *)calloc(1, sizeof(qel_enc_key)));
    qel_enc_sig_shipovnik_key_new(key.get());
    qel_enc_sig_shipovnik_key_new_generate(key.get(), nullptr, 0, nullptr, 0, 0);
    return key;
}

// sizeof counts the terminating NUL, so every test signs 18 bytes: 17 characters plus the zero.
const uint8_t kMsg[] = "shipovnik message";

TEST(Shipovnik, KeysSignAndVerifyWithTheirFixedSizes)
{
    Key key = makeKey(), other = makeKey();
    ASSERT_EQ(key->type, QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK);
    ASSERT_EQ(key->priv_key_data_size, 362u);
    ASSERT_EQ(key->pub_key_data_size, 181u);
    EXPECT_NE(memcmp(key->pub_key_data, other->pub_key_data, 181), 0) << "every key is random";

    // The buffer is exactly SHIPOVNIK_SIGBYTES long; the 0xAA filler has to be overwritten by a
    // successful sign_get for verification to pass.
    Bytes sig(SHIPOVNIK_SIGBYTES, 0xAA);
    ASSERT_EQ(key->sign_get(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
    EXPECT_EQ(key->sign_verify(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);

    SdkLogCapture log;
    struct Tamper {
        const char *name;
        size_t at;
    } cases[] = {{"signature body", 100}, {"zero tail", SHIPOVNIK_SIGBYTES - 1}};
    for (const Tamper &c : cases) {
        SCOPED_TRACE(c.name);
        sig[c.at] ^= 1;
        EXPECT_NE(key->sign_verify(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
        sig[c.at] ^= 1;
    }
    // The capture spans the whole loop, so at least one rejected signature must have logged this
    // line.
    EXPECT_TRUE(log.contains("Failed to verify message, error"));
    Bytes msg(kMsg, kMsg + sizeof(kMsg));
    msg[0] ^= 1;
    EXPECT_NE(key->sign_verify(key.get(), msg.data(), msg.size(), sig.data(), sig.size()), 0);
    // A second, independently generated key must reject a signature made by the first.
    EXPECT_NE(other->sign_verify(other.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
    EXPECT_EQ(key->sign_verify(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
}

TEST(Shipovnik, SizeChecksGiveTheirCodesAndMessages)
{
    Key key = makeKey();
    Bytes sig(SHIPOVNIK_SIGBYTES);
    ASSERT_EQ(key->sign_get(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
    // Each row sets the stored key sizes, picks sign or verify, and names the result code and log
    // line: -10 for a signature size, -11 for a secret key size, -12 for a public key size.
    struct Case {
        const char *name;
        bool sign;
        size_t sig_size, priv, pub;
        int code;
        const char *line;
    } cases[] = {
        {"short signature buffer", true, SHIPOVNIK_SIGBYTES - 1, 362, 181, -10, "Invalid shipovnik signature size"},
        {"private key of 361", true, SHIPOVNIK_SIGBYTES, 361, 181, -11, "Invalid shipovnik secret key size"},
        {"public key of 180", false, SHIPOVNIK_SIGBYTES, 362, 180, -12, "Invalid shipovnik public key size"},
        {"verify a short signature", false, SHIPOVNIK_SIGBYTES - 1, 362, 181, -10, "Invalid shipovnik signature size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SdkLogCapture log;
        // Only the recorded sizes change, not the buffers, so each rejection comes from the size
        // fields alone.
        key->priv_key_data_size = c.priv;
        key->pub_key_data_size = c.pub;
        int r = c.sign ? key->sign_get(key.get(), kMsg, sizeof(kMsg), sig.data(), c.sig_size)
                       : key->sign_verify(key.get(), kMsg, sizeof(kMsg), sig.data(), c.sig_size);
        EXPECT_EQ(r, c.code);
        EXPECT_TRUE(log.contains(c.line));
    }
    // Restored so the deleter releases the key with the sizes it was generated with.
    key->priv_key_data_size = 362;
    key->pub_key_data_size = 181;
}

// The signer's failure reaches the caller instead of a success over an unsigned buffer.
TEST(Shipovnik, SigningFailureIsReturned)
{
    Key key = makeKey();
    ((uint8_t *)key->priv_key_data)[361] = 1; // not a key this type makes
    Bytes sig(SHIPOVNIK_SIGBYTES);
    // Only a nonzero result is required; the exact code the signer returns is not pinned.
    EXPECT_NE(key->sign_get(key.get(), kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
}

TEST(Shipovnik, ReleasesWipeAndClear)
{
    Key key = makeKey();
    // The deleter runs this same release again at scope end, this time on the record cleared here.
    qel_enc_sig_shipovnik_private_and_public_keys_delete(key.get());
    EXPECT_EQ(key->priv_key_data, nullptr);
    EXPECT_EQ(key->pub_key_data, nullptr);
    EXPECT_EQ(key->priv_key_data_size, 0u);
    EXPECT_EQ(key->pub_key_data_size, 0u);
    Bytes sig(SHIPOVNIK_SIGBYTES, 0x55);
    // The signature is wiped in place to SHIPOVNIK_SIGBYTES zero bytes; the vector still owns the
    // memory.
    qel_enc_sig_shipovnik_signature_delete(sig.data());
    EXPECT_EQ(sig, Bytes(SHIPOVNIK_SIGBYTES, 0));
    SdkLogCapture log;
    // A null key is reported through the log rather than by a return value.
    qel_enc_sig_shipovnik_private_key_delete(nullptr);
    EXPECT_TRUE(log.contains("Sanity check error"));
}

// Through the registry: generated keys, the size look-ups, and raw signatures that the
// release wipes at their fixed length, so a parsed signature of another length is refused.
TEST(Shipovnik, RegistryRowSignsAndParsesOnlyWholeSignatures)
{
    qel_enc_key *key = qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, nullptr, 0, nullptr, 0, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(qel_enc_calc_signature_unserialized_size(key), (uint64_t)SHIPOVNIK_SIGBYTES);
    EXPECT_EQ(qel_enc_ser_priv_key_size(key), 362u);
    EXPECT_EQ(qel_enc_ser_pub_key_size(key), 181u);
    Bytes sig(SHIPOVNIK_SIGBYTES);
    ASSERT_EQ(key->sign_get(key, kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);

    // One byte short is enough for the parse to return null.
    size_t size = SHIPOVNIK_SIGBYTES - 1;
    EXPECT_EQ(qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, sig.data(), &size), nullptr);
    size = SHIPOVNIK_SIGBYTES;
    void *parsed = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, sig.data(), &size);
    ASSERT_NE(parsed, nullptr);
    // The parsed copy verifies with the size the parse left in size.
    EXPECT_EQ(key->sign_verify(key, kMsg, sizeof(kMsg), parsed, size), 0);
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, parsed);

    size_t pub_size = 0;
    uint8_t *pub = qel_enc_key_serialize_pub_key(key, &pub_size);
    ASSERT_EQ(pub_size, 181u);
    // This key holds only the deserialised public part, yet it accepts the signature made by the
    // generating key.
    qel_enc_key *verifier = qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK);
    ASSERT_EQ(qel_enc_key_deserialize_pub_key(verifier, pub, pub_size), 0);
    EXPECT_EQ(verifier->sign_verify(verifier, kMsg, sizeof(kMsg), sig.data(), sig.size()), 0);
    free(pub);
    qel_enc_key_delete(verifier);
    qel_enc_key_delete(key);
}

} // namespace
