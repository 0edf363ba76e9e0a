// Signature blocks: creation and verification over real keys, header arithmetic, type
// mappings, distinct signers and the text and JSON descriptions.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_common.h"
#include "qel_enc_base58.h"
#include "qel_enc_key.h"
#include "qel_keccak.h"
#include "qel_sign.h"
#include "sdk_log_capture.h"

namespace {

// Registry keys go through qel_enc_key_delete, while the sign blocks below are plain heap memory
// released with free.
struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using SignPtr = std::unique_ptr<qel_sign_t, FreeDeleter>;

// seedByte changes only the first of four seed bytes, so different arguments give the tests
// different Dilithium signers.
KeyPtr dilithiumKey(uint8_t seedByte)
{
    const uint8_t seed[4] = {seedByte, 1, 2, 3};
    return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, nullptr, 0, seed, sizeof(seed), 0));
}

// A block made of a header and filler bytes; only its arithmetic is meaningful.
std::vector<uint8_t> rawBlock(uint32_t type, uint32_t pkeySize, uint32_t signSize, uint8_t fill = 0x11)
{
    // Header layout as used throughout: type in bytes 0–3, bytes 4 and 5, signature size in 6–9,
    // public key size in 10–13, all little-endian. The public key follows at offset 14 and the
    // signature comes after it. For example, 14 + 100 + 200 = 314.
    std::vector<uint8_t> b(QEL_SIGN_HEADER_SIZE + pkeySize + signSize, fill);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, type);
    b[4] = 1;
    b[5] = 0;
    put(6, signSize);
    put(10, pkeySize);
    return b;
}

// The block points into the vector's storage, so the vector must outlive every use of the result.
qel_sign_t *asSign(std::vector<uint8_t> &b) { return reinterpret_cast<qel_sign_t *>(b.data()); }

TEST(SignBlock, DilithiumBlockVerifiesItsOwnDataOnly)
{
    KeyPtr key = dilithiumKey(7);
    ASSERT_TRUE(key);
    const uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
    SignPtr sign(qel_sign_create(key.get(), data, sizeof(data)));
    ASSERT_TRUE(sign);
    // 258 is the sig_dil code, per the table test below.
    EXPECT_EQ(qel_sign_get_type(sign.get()), 258u);
    EXPECT_EQ(qel_sign_get_hash_type(sign.get()), 1u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(sign.get())[5], 0u);
    EXPECT_EQ(qel_sign_verify(sign.get(), data, sizeof(data)), 0);
    // Verifying only the first 4 of the 5 signed bytes must fail.
    EXPECT_NE(qel_sign_verify(sign.get(), data, 4), 0);

    // Sizes agree with the parts, and the block's public key is the key's serialised one.
    size_t pkeySize = 0, signSize = 0, serSize = 0;
    uint8_t *pkey = qel_sign_get_pkey(sign.get(), &pkeySize);
    qel_sign_get_sign(sign.get(), &signSize);
    EXPECT_EQ(qel_sign_get_size(sign.get()), QEL_SIGN_HEADER_SIZE + pkeySize + signSize);
    EXPECT_TRUE(qel_sign_verify_size(sign.get(), qel_sign_get_size(sign.get())));
    uint8_t *ser = qel_enc_key_serialize_pub_key(key.get(), &serSize);
    ASSERT_EQ(serSize, pkeySize);
    EXPECT_EQ(memcmp(ser, pkey, pkeySize), 0);
    // The block's public key hash is SHA3-256 over the serialised public key, so it is computed
    // independently here and compared.
    uint8_t want[32], got[32];
    qel_sha3_256(want, ser, serSize);
    free(ser);
    ASSERT_TRUE(qel_sign_get_pkey_hash(sign.get(), got));
    EXPECT_EQ(memcmp(want, got, 32), 0);

    // Empty data is signed as the hash of the empty input, on both sides alike.
    SignPtr empty(qel_sign_create(key.get(), data, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(qel_sign_verify(empty.get(), data, 0), 0);
}

// Every type that signs makes a block that verifies, whether its signature has a
// serialiser of its own or is copied as it stands.
TEST(SignBlock, EverySigningTypeMakesABlockThatVerifies)
{
    const qel_enc_key_type types[] = {QEL_ENC_KEY_TYPE_SIG_PICNIC,   QEL_ENC_KEY_TYPE_SIG_BLISS,
                                      QEL_ENC_KEY_TYPE_SIG_TESLA,    QEL_ENC_KEY_TYPE_SIG_DILITHIUM,
                                      QEL_ENC_KEY_TYPE_SIG_FALCON,   QEL_ENC_KEY_TYPE_SIG_SPHINCSPLUS,
                                      QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK};
    const uint8_t seed[4] = {9, 8, 7, 6};
    const uint8_t data[3] = {'a', 'b', 'c'};
    for (qel_enc_key_type type : types) {
        SCOPED_TRACE(qel_enc_get_type_name(type));
        // Every type gets the same seed; the trace names the type when one fails.
        KeyPtr key(qel_enc_key_new_generate(type, nullptr, 0, seed, sizeof(seed), 0));
        ASSERT_TRUE(key);
        SignPtr sign(qel_sign_create(key.get(), data, sizeof(data)));
        ASSERT_TRUE(sign);
        EXPECT_EQ(qel_sign_verify(sign.get(), data, sizeof(data)), 0);
        EXPECT_NE(qel_sign_verify(sign.get(), data, 2), 0);
    }
}

TEST(SignBlock, VerifyGivesTheCodeOfEachFault)
{
    KeyPtr key = dilithiumKey(9);
    ASSERT_TRUE(key);
    const char data[] = "payload";
    SignPtr sign(qel_sign_create(key.get(), data, sizeof(data)));
    ASSERT_TRUE(sign);
    const size_t size = qel_sign_get_size(sign.get());
    auto copy = [&] {
        std::vector<uint8_t> b(size);
        memcpy(b.data(), sign.get(), size);
        return b;
    };
    size_t pkeySize = 0;
    qel_sign_get_pkey(sign.get(), &pkeySize);

    // A negative code must be returned exactly; a positive code means any nonzero result is
    // accepted.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> edit;
        int code;
    };
    const Case cases[] = {
        {"sign type 0", [](std::vector<uint8_t> &b) { b[0] = b[1] = 0; }, -3},
        {"type outside the table", [](std::vector<uint8_t> &b) { b[0] = 0x77; }, -3},
        {"public key cut short", [](std::vector<uint8_t> &b) { b[10] = 1, b[11] = b[12] = b[13] = 0; }, -3},
        {"no signature bytes", [](std::vector<uint8_t> &b) { b[6] = b[7] = b[8] = b[9] = 0; }, -4},
        {"signature bytes rewritten",
         [&](std::vector<uint8_t> &b) { memset(b.data() + QEL_SIGN_HEADER_SIZE + pkeySize, 0xff, 16); }, -5},
        {"a flipped byte in the signature body",
         [&](std::vector<uint8_t> &b) { b[QEL_SIGN_HEADER_SIZE + pkeySize + 64] ^= 1; }, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = copy();
        c.edit(b);
        int r = qel_sign_verify(asSign(b), data, sizeof(data));
        if (c.code > 0)
            EXPECT_NE(r, 0) << c.what;
        else
            EXPECT_EQ(r, c.code) << c.what;
    }
    // A null block and null data both give -2 before anything else is examined.
    EXPECT_EQ(qel_sign_verify(nullptr, data, 1), -2);
    EXPECT_EQ(qel_sign_verify(sign.get(), nullptr, 1), -2);
}

TEST(SignBlock, HeaderArithmeticAndPlausibility)
{
    std::vector<uint8_t> b = rawBlock(258, 100, 200);
    EXPECT_EQ(qel_sign_get_size(asSign(b)), 314u);
    struct Case {
        uint32_t type, pkey, sign;
        size_t max;
        bool ok;
    } cases[] = {
        {258, 100, 200, 313, false},
        {258, 100, 200, 314, true},
        {258, 100, 200, 14, false},
        {0, 100, 200, 314, false},
        {258, 0, 200, 314, false},
        {258, 100, 0, 314, false},
        // Past 4 GiB only a 64-bit size_t can hold the total.
        {258, UINT32_MAX, UINT32_MAX, SIZE_MAX, sizeof(size_t) > 4},
        {258, UINT32_MAX, UINT32_MAX, UINT32_MAX, false},
    };
    for (const auto &c : cases) {
        // The vector holds only the 14 header bytes while the header claims far more, so the size
        // check must read the header alone and never the claimed contents.
        std::vector<uint8_t> h = rawBlock(c.type, 0, 0);
        for (int i = 0; i < 4; i++) {
            h[6 + i] = uint8_t(c.sign >> (8 * i));
            h[10 + i] = uint8_t(c.pkey >> (8 * i));
        }
        EXPECT_EQ(qel_sign_verify_size(asSign(h), c.max), c.ok)
            << c.type << " " << c.pkey << " " << c.sign << " " << c.max;
    }
    std::vector<uint8_t> zero = rawBlock(0, 1, 1);
    // Type 0 makes the reported size 0 even though both part sizes are 1.
    EXPECT_EQ(qel_sign_get_size(asSign(zero)), 0u);
    EXPECT_EQ(qel_sign_get_size(nullptr), 0u);
    EXPECT_FALSE(qel_sign_verify_size(nullptr, 100));
}

TEST(SignBlock, TypeMappingsFollowTheTable)
{
    // Each row is checked in both directions: code to text, text to code, code to key type, key
    // type to code, plus the deprecated flag.
    struct Row {
        uint32_t sign;
        const char *text;
        qel_enc_key_type key;
        bool deprecated;
    } rows[] = {
        {1, "sig_bliss", 19, true},    {3, "sig_tesla", 20, true},        {257, "sig_picnic", 18, true},
        {258, "sig_dil", 21, false},   {259, "sig_falcon", 24, false},    {260, "sig_sphincs", 25, false},
        {261, "sig_ecdsa", 26, false}, {262, "sig_shipovnik", 27, false}, {3840, "sig_multi_chained", 100, false},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(qel_sign_type_to_str(r.sign), r.text);
        EXPECT_EQ(qel_sign_type_from_str(r.text), r.sign) << r.text;
        EXPECT_EQ(qel_sign_type_to_key_type(r.sign), r.key) << r.text;
        EXPECT_EQ(qel_sign_type_from_key_type(r.key), r.sign) << r.text;
        EXPECT_EQ(qel_sign_type_is_depricated(r.sign), r.deprecated) << r.text;
    }
    // 3841 has a name but no key type, and from_str refuses that name and logs it.
    EXPECT_STREQ(qel_sign_type_to_str(3841), "sig_multi_combined");
    EXPECT_EQ(qel_sign_type_to_key_type(3841), -1);
    EXPECT_STREQ(qel_sign_type_to_str(0), "UNDEFINED");
    EXPECT_STREQ(qel_sign_type_to_str(2), "UNDEFINED");
    EXPECT_EQ(qel_sign_type_to_key_type(2), -1);
    // Key types 0 and -1 both map to sign type 0.
    EXPECT_EQ(qel_sign_type_from_key_type(0), 0u);
    EXPECT_EQ(qel_sign_type_from_key_type(-1), 0u);

    SdkLogCapture log;
    EXPECT_EQ(qel_sign_type_from_str("sig_multi_combined"), 0u);
    EXPECT_EQ(qel_sign_type_from_str(nullptr), 0u);
    EXPECT_TRUE(log.contains("Wrong sign type string \"sig_multi_combined\""));
    EXPECT_TRUE(log.contains("Wrong sign type string \"(null)\""));
}

TEST(SignBlock, CreateRefusesKeysThatCannotSign)
{
    // A key-exchange record has no signature structure to sign into.
    uint8_t priv[8] = {1};
    // A hand-built record with only a type and private data is enough for creation to refuse it.
    qel_enc_key kyber{};
    kyber.type = QEL_ENC_KEY_TYPE_KEM_KYBER512;
    kyber.priv_key_data = priv;
    kyber.priv_key_data_size = sizeof(priv);
    EXPECT_EQ(qel_sign_create(&kyber, "x", 1), nullptr);
    EXPECT_EQ(qel_sign_create(nullptr, "x", 1), nullptr);
    // A public-only key can't sign.
    KeyPtr key = dilithiumKey(3);
    ASSERT_TRUE(key);
    SignPtr sign(qel_sign_create(key.get(), "x", 1));
    ASSERT_TRUE(sign);
    // The key rebuilt from a block carries only the public part, so signing with it returns null.
    KeyPtr pub(qel_sign_to_enc_key(sign.get()));
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->priv_key_data, nullptr);
    EXPECT_EQ(qel_sign_create(pub.get(), "x", 1), nullptr);
    // With a null key the output variant reports -1 rather than null.
    EXPECT_EQ(qel_sign_create_output(nullptr, "x", 1, priv, sizeof(priv)), -1);
}

TEST(SignBlock, UniqueSignersKeepTheFirstOfEach)
{
    KeyPtr x = dilithiumKey(1), y = dilithiumKey(2);
    ASSERT_TRUE(x && y);
    SignPtr s1(qel_sign_create(x.get(), "a", 1)), s2(qel_sign_create(x.get(), "b", 1)),
        s3(qel_sign_create(y.get(), "c", 1));
    ASSERT_TRUE(s1 && s2 && s3);
    // The three blocks are laid end to end, and offsets records where each one starts. The first
    // two come from signer x and the third from y.
    std::vector<uint8_t> buf;
    std::vector<size_t> offsets;
    for (qel_sign_t *s : {s1.get(), s2.get(), s3.get()}) {
        offsets.push_back(buf.size());
        const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
        buf.insert(buf.end(), p, p + qel_sign_get_size(s));
    }
    struct Case {
        size_t limit, size;
        std::vector<size_t> want;
    } cases[] = {
        {0, buf.size(), {0, 2}}, {1, buf.size(), {0}}, {0, buf.size() - 1, {0}}, // the third block runs past the end
    };
    for (const Case &c : cases) {
        size_t count = c.limit;
        qel_sign_t **got = qel_sign_get_unique_signs(buf.data(), c.size, &count);
        ASSERT_EQ(count, c.want.size()) << c.limit << " " << c.size;
        for (size_t i = 0; i < count; i++)
            EXPECT_EQ(reinterpret_cast<uint8_t *>(got[i]), buf.data() + offsets[c.want[i]]);
        free(got);
    }
    size_t count = 5;
    // A null buffer returns null and also sets count to zero.
    EXPECT_EQ(qel_sign_get_unique_signs(nullptr, 10, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(qel_sign_get_unique_signs(buf.data(), buf.size(), nullptr), nullptr);
}

TEST(SignBlock, DescriptionsInTextAndJson)
{
    // A sig_falcon block whose 3-byte public key is "abc", followed by 2 filler bytes of
    // signature, so the expected hash is SHA3-256 of "abc".
    std::vector<uint8_t> b = rawBlock(259, 3, 2);
    b[14] = 'a', b[15] = 'b', b[16] = 'c';
    uint8_t hash[32];
    qel_sha3_256(hash, "abc", 3);
    char hex[65];
    qel_bin2hex(hex, hash, 32);
    hex[64] = 0;
    char *b58 = qel_enc_base58_encode_to_str(hash, 32);
    ASSERT_NE(b58, nullptr);
    const std::string hexText = std::string("0x") + hex;
    struct Case {
        const char *format;
        std::string hash;
    } cases[] = {{"hex", hexText}, {"base58", b58}, {nullptr, b58}};
    // b58 can be freed here because the cases already hold std::string copies of it.
    free(b58);
    for (const Case &c : cases) {
        qel_string *text = qel_string_new("");
        qel_sign_get_information(asSign(b), text, c.format);
        EXPECT_EQ(std::string(text->str), "Signature: \n\tType: sig_falcon\n\tPublic key hash: " + c.hash +
                                              "\n\tPublic key size: 3\n\tSignature size: 2\n");
        qel_string_free(text, 1);

        json_object *json = json_object_new_object();
        qel_sign_get_information_json(asSign(b), json, c.format);
        EXPECT_STREQ(json_object_get_string(json_object_object_get(json, "Signature")), "");
        EXPECT_STREQ(json_object_get_string(json_object_object_get(json, "Type")), "sig_falcon");
        EXPECT_EQ(json_object_get_string(json_object_object_get(json, "Public key hash")), c.hash);
        EXPECT_EQ(json_object_get_uint64(json_object_object_get(json, "Public key size")), 3u);
        EXPECT_EQ(json_object_get_uint64(json_object_object_get(json, "Signature size")), 2u);
        json_object_put(json);
    }
    qel_string *text = qel_string_new("");
    // A null block still appends a header line plus a corruption notice to the text.
    qel_sign_get_information(nullptr, text, "hex");
    EXPECT_STREQ(text->str, "Signature: \n! Corrupted signature data\n");
    qel_string_free(text, 1);
}

} // namespace
