// Key object, registry look-ups, serialisation and the coded encrypt/decrypt entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../core/sdk_core_test_util.h"
#include "qel_enc.h"
#include "qel_enc_iaes.h"
#include "qel_enc_key.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using BufPtr = std::unique_ptr<uint8_t, FreeDeleter>;

// Generates an IAES key from the text with no seed, passing 32 as the last argument; KeyPtr holds
// whatever comes back, null included, so callers that need a key must check it.
KeyPtr iaesKey(const std::string &text = "registry")
{
    return KeyPtr(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_IAES, text.data(), text.size(), nullptr, 0, 32));
}

// Allocates the input length plus one 16-byte block, then shrinks the buffer to the count enc_na
// returns. For example, the 12 bytes of "secret value" get a 28-byte buffer. A refused encryption
// returns 0 and so gives an empty vector.
Bytes encrypt(qel_enc_key *key, const std::string &text)
{
    Bytes out(text.size() + 16);
    out.resize(key->enc_na(key, text.data(), text.size(), out.data(), out.size()));
    return out;
}

// Copies the library's buffer into a vector and frees it. A null result becomes an empty vector,
// so callers can compare results directly without a null check.
Bytes serialize(const qel_enc_key *key)
{
    size_t n = 0;
    BufPtr buf(qel_enc_key_serialize(key, &n));
    return buf ? Bytes(buf.get(), buf.get() + n) : Bytes();
}

// Reads width bytes at off as a little-endian number; a leading byte 0x5c followed by zeros gives
// 92. The caller must keep off + width inside b, since nothing here checks the bounds.
uint64_t le(const Bytes &b, size_t off, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++)
        v |= (uint64_t)b[off + i] << (8 * i);
    return v;
}

// Writes the low width bytes of v in little-endian order and drops the rest. With width 4, a type
// of -1 becomes four 0xFF bytes.
void putLe(Bytes &b, size_t off, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; i++)
        b[off + i] = (uint8_t)(v >> (8 * i));
}

// Matches on the end of each captured line, so whatever prefix the capture puts before a message
// does not matter. Any one matching line is enough.
bool logged(const std::vector<SdkLogEntry> &lines, const std::string &msg)
{
    for (auto &l : lines)
        if (sdkEndsWith(l, msg))
            return true;
    return false;
}

// Every line recorded so far, whatever its tag; the capture starts afresh.
std::vector<SdkLogEntry> takeAll(SdkLogCapture &cap)
{
    std::vector<SdkLogEntry> out = cap.entries();
    cap.clear();
    return out;
}

// Checks each type from 0 to 100 against the table; a type missing from rows must come back as
// UNDEFINED.
TEST(SdkEncKey, TypeNamesAndLookUp)
{
    const struct {
        qel_enc_key_type type;
        const char *name;
    } rows[] = {{0, "IAES"},       {1, "OAES"},           {2, "BF_CBC"},
                {3, "BF_OFB"},     {4, "GOST_OFB"},       {5, "KUZN_OFB"},
                {6, "SALSA2012"},  {7, "SEED_OFB"},       {8, "NEWHOPE_CPA_KEM"},
                {11, "MSRLN"},     {18, "PICNIC"},        {19, "SIG_BLISS"},
                {20, "SIG_TESLA"}, {21, "SIG_DILITHIUM"}, {22, "SIG_RINGCT20"},
                {23, "KYBER"},     {24, "SIG_FALCON"},    {25, "SIG_SPHINCSPLUS"},
                {26, "SIG_ECDSA"}, {27, "SIG_SHIPOVNIK"}, {100, "MULTI_CHAINED"}};
    int defined = 0;
    // The bound is inclusive, so a name the registry gives to any type up to 100 but the table
    // lacks fails here.
    for (qel_enc_key_type t = 0; t <= 100; t++) {
        const char *want = "UNDEFINED";
        for (auto &r : rows)
            if (r.type == t)
                want = r.name;
        defined += std::strcmp(want, "UNDEFINED") != 0;
        EXPECT_STREQ(want, qel_enc_get_type_name(t)) << "type " << t;
    }
    // 21 is the number of rows above, so a duplicated or dropped row shows as a count mismatch.
    EXPECT_EQ(21, defined);

    SdkLogCapture cap;
    // All four values must report UNDEFINED, but only the messages for 9 and 101 are checked in
    // the log.
    for (qel_enc_key_type t : {-1, 9, 101, 1000})
        EXPECT_STREQ("UNDEFINED", qel_enc_get_type_name(t)) << t;
    auto lines = sdkTakeLog(cap, "qel_enc_key");
    EXPECT_TRUE(logged(lines, "Name was not set for key type 9"));
    EXPECT_TRUE(logged(lines, "Name was not set for key type 101"));

    // The lookup by name returns the type number, including the ones above the unnamed gap such as
    // 100.
    EXPECT_EQ(11, qel_enc_key_type_find_by_name("MSRLN"));
    EXPECT_EQ(0, qel_enc_key_type_find_by_name("IAES"));
    EXPECT_EQ(100, qel_enc_key_type_find_by_name("MULTI_CHAINED"));
    // The search returns the first row whose name matches. Types 0 to 8 all have names, so 9 is
    // the lowest type reading UNDEFINED.
    EXPECT_EQ(9, qel_enc_key_type_find_by_name("UNDEFINED")) << "the first empty row";
    // The match is case-sensitive: lower-case "msrln" is not found, gives -1 and logs.
    EXPECT_EQ(-1, qel_enc_key_type_find_by_name("msrln"));
    EXPECT_EQ(-1, qel_enc_key_type_find_by_name(nullptr));
    EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), "No key type with name msrln"));
}

// Outside the registry, or a row with no operations in this build: refused, never a call through NULL.
TEST(SdkEncKey, RefusesTypesItCannotBuild)
{
    // Each case pairs a type with the log message that both constructors must emit when they
    // refuse it.
    const struct {
        qel_enc_key_type type;
        const char *msg;
    } cases[] = {
        {-1, "Sanity check error"},
        {101, "Sanity check error"},
        {-7, "Sanity check error"},
        {9, "Key type 9 (UNDEFINED) is not available in this build"},
    };
    for (auto &c : cases) {
        SdkLogCapture cap;
        // The plain constructor and the generating one must refuse the same types.
        EXPECT_EQ(nullptr, qel_enc_key_new(c.type)) << c.type;
        EXPECT_EQ(nullptr, qel_enc_key_new_generate(c.type, "x", 1, nullptr, 0, 32)) << c.type;
        EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), c.msg)) << c.type;
    }
    EXPECT_EQ(nullptr, qel_enc_key_dup(nullptr));
    qel_enc_key_delete(nullptr); // logged, not a crash

    SdkLogCapture cap;
    // MSRLN (type 11) has a name but no size callbacks, so both size queries give 0 and log. Type
    // 101 lies outside the registry and also gives 0.
    EXPECT_EQ(0u, qel_enc_key_get_enc_size(11, 10));
    EXPECT_EQ(0u, qel_enc_key_get_dec_size(11, 10));
    EXPECT_EQ(0u, qel_enc_key_get_enc_size(101, 10));
    auto lines = sdkTakeLog(cap, "qel_enc_key");
    EXPECT_TRUE(logged(lines, "No callback for enc_out_size to MSRLN enc key"));
    EXPECT_TRUE(logged(lines, "No callback for dec_out_size to MSRLN enc key"));

    // A one-element array holding a null key must be refused with the sanity message rather than
    // dereferenced; an empty array is refused as well.
    qel_enc_key *keys[1] = {nullptr};
    EXPECT_EQ(nullptr, qel_enc_merge_keys_to_multisign_key(keys, 1));
    EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), "Sanity check error"));
    EXPECT_EQ(nullptr, qel_enc_merge_keys_to_multisign_key(nullptr, 0));

    // Only PICNIC keys carry derived data; the name-only type has none to refresh.
    qel_enc_key bare{};
    // A zero-filled record with only its type set is enough here, because update returns 0 without
    // touching any operation for this type.
    bare.type = QEL_ENC_KEY_TYPE_SIG_ECDSA;
    EXPECT_EQ(0, qel_enc_key_update(&bare));
    EXPECT_EQ(0, qel_enc_key_update(iaesKey().get()));
}

TEST(SdkEncKey, NameOnlyTypeGivesBareRecordReleasedWithCaution)
{
    // For SIG_ECDSA the constructor returns a record that matches, byte for byte, a zero-filled
    // record with only the type set.
    KeyPtr key(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_ECDSA));
    ASSERT_TRUE(key);
    qel_enc_key bare{};
    bare.type = QEL_ENC_KEY_TYPE_SIG_ECDSA;
    EXPECT_EQ(0, std::memcmp(&bare, key.get(), sizeof(bare)));
    // Public generation returns -2 for a key without operations and -1 for a null key, so the two
    // failures can be told apart.
    EXPECT_EQ(-2, qel_enc_gen_key_public(key.get(), nullptr));
    EXPECT_EQ(-1, qel_enc_gen_key_public(nullptr, nullptr));
    SdkLogCapture cap;
    // Resetting the pointer runs qel_enc_key_delete. For this type that only warns that no delete
    // callback exists.
    key.reset();
    EXPECT_TRUE(
        logged(sdkTakeLog(cap, "qel_enc_key"), "No callback for key delete to SIG_ECDSA enc key. LEAKS CAUTION!"));
}

TEST(SdkEncKey, IaesKeySerialisesTo92BytesAndParsesBackIdentical)
{
    // With a seed, so the IV is not the shared no-seed one and must travel too.
    KeyPtr key(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_IAES, "kex", 3, "seed", 4, 32));
    // A known time lets the test find it at offset 32 of the serialised form.
    key->last_used_timestamp = 1700000000;
    Bytes ser = serialize(key.get());
    // The layout is an 8-byte total (92), private length 32 at 8, public length 0 at 16, inheritor
    // length 16 at 24, time at 32, a 4-byte type at 40, then the 32 private bytes at 44 and the 16
    // inheritor bytes at 76. In sum, 44 + 32 + 16 = 92.
    ASSERT_EQ(92u, ser.size());
    EXPECT_EQ(92u, le(ser, 0, 8));
    EXPECT_EQ(32u, le(ser, 8, 8));
    EXPECT_EQ(0u, le(ser, 16, 8));
    EXPECT_EQ(16u, le(ser, 24, 8));
    EXPECT_EQ(1700000000u, le(ser, 32, 8));
    EXPECT_EQ(0u, le(ser, 40, 4));
    EXPECT_EQ(0, std::memcmp(ser.data() + 44, key->priv_key_data, 32));
    EXPECT_EQ(0, std::memcmp(ser.data() + 76, key->_inheritor, 16));

    KeyPtr parsed(qel_enc_key_deserialize(ser.data(), ser.size()));
    KeyPtr dup(qel_enc_key_dup(key.get()));
    // The parsed key and the duplicate must each match the original in time, behaviour and
    // serialised form.
    for (qel_enc_key *copy : {parsed.get(), dup.get()}) {
        ASSERT_TRUE(copy);
        EXPECT_NE(key->priv_key_data, copy->priv_key_data) << "independent buffers";
        EXPECT_EQ(1700000000, copy->last_used_timestamp);
        // Equal ciphertexts show that both the key bytes and the inheritor carried over.
        EXPECT_EQ(encrypt(key.get(), "secret value"), encrypt(copy, "secret value"));
        EXPECT_EQ(serialize(key.get()), serialize(copy));
    }
    // Negative times survive the sign extension.
    key->last_used_timestamp = -5;
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid while deserialize reads it.
    KeyPtr neg(qel_enc_key_deserialize(serialize(key.get()).data(), 92));
    ASSERT_TRUE(neg);
    EXPECT_EQ(-5, neg->last_used_timestamp);
}

// A stored time the platform's time_t cannot hold (32-bit time_t) refuses the key rather
// than handing back another time; where it fits, it comes back unchanged.
TEST(SdkEncKey, TimestampOutsideThePlatformTimeIsRefused)
{
    const Bytes good = serialize(iaesKey().get());
    const int64_t edge = int64_t(1) << 31; // one past the largest 32-bit time
    // The values bracket both ends of the 32-bit range and add values that only a 64-bit time_t
    // holds, plus the 64-bit extremes.
    for (int64_t stamp : {edge - 1, edge, -edge, -edge - 1, int64_t(1) << 33, INT64_MIN, INT64_MAX}) {
        Bytes blob = good;
        putLe(blob, 32, (uint64_t)stamp, 8);
        // The expected outcome comes from a round trip through time_t. With a 64-bit time_t every
        // value fits; with 32 bits only edge - 1 and -edge do.
        const bool fits = (int64_t)(time_t)stamp == stamp;
        SdkLogCapture cap;
        KeyPtr key(qel_enc_key_deserialize(blob.data(), blob.size()));
        auto lines = sdkTakeLog(cap, "qel_enc_key");
        if (fits) {
            ASSERT_TRUE(key) << stamp;
            EXPECT_EQ(stamp, (int64_t)key->last_used_timestamp);
            EXPECT_TRUE(lines.empty()) << stamp;
        } else {
            EXPECT_FALSE(key) << stamp;
            // A refusal must log exactly one line, naming the stamp as given.
            ASSERT_EQ(1u, lines.size()) << stamp;
            EXPECT_TRUE(sdkEndsWith(lines[0], "Enc_key timestamp " + std::to_string(stamp) +
                                                  " does not fit this platform's time"));
        }
    }
}

// Header: total, P, Q, R, time, type; every length is checked before anything is read.
TEST(SdkEncKey, DeserializeRefusesTruncatedAndHostileBlobs)
{
    const Bytes good = serialize(iaesKey().get());
    ASSERT_EQ(92u, good.size());
    struct Case {
        const char *what;
        size_t size;
        uint64_t p, q, r;
        int64_t type;
        bool ok;
        const char *msg;
    };
    // All-ones lengths make any sum of lengths wrap around, which the parser must catch before
    // reading.
    const uint64_t huge = ~0ull;
    // With 91 bytes, 91 - 44 = 47 bytes follow the header while the parts need 32 + 16 = 48. With
    // 100 bytes, 56 remain against 48; that blob is still accepted, but a log line is written.
    const Case cases[] = {
        {"43 bytes", 43, 32, 0, 16, 0, false, "Sanity check error"},
        {"header only", 44, 0, 0, 0, 0, false, "Enc_key pub and priv keys deserialisation error"},
        {"private part past the end", 92, 49, 0, 16, 0, false, "Enc_key pub and priv keys deserialisation error"},
        {"inheritor past the end", 91, 32, 0, 16, 0, false, "Error size in the object deserialize. 48 > 47"},
        {"lengths that wrap", 92, huge, 1, 49, 0, false, "Enc_key pub and priv keys deserialisation error"},
        {"public length that wraps", 92, 32, huge - 31, 16, 0, false,
         "Enc_key pub and priv keys deserialisation error"},
        {"type -1", 92, 32, 0, 16, -1, false, "Enc_key type deserialisation error"},
        {"type 101", 92, 32, 0, 16, 101, false, "Enc_key type deserialisation error"},
        {"type without operations", 92, 32, 0, 16, 9, false, "Enc_key type deserialisation error"},
        {"IAES key of 31 bytes", 92, 31, 0, 17, 0, false,
         "Wrong part sizes for IAES enc key: private 31, public 0, inheritor 17"},
        {"IAES with a public part", 92, 32, 1, 15, 0, false, "Enc_key pub and priv keys deserialisation error"},
        {"IAES without inheritor", 92, 32, 0, 0, 0, false,
         "Wrong part sizes for IAES enc key: private 32, public 0, inheritor 0"},
        {"trailing bytes", 100, 32, 0, 16, 0, true, "Error size in the object deserialize. 48 != 56"},
        {"exact", 92, 32, 0, 16, 0, true, nullptr},
    };
    for (const Case &c : cases) {
        Bytes blob = good;
        // Growing the copy to at least 44 bytes lets the header be patched even in the 43-byte
        // case. The heap copy below still takes only c.size bytes.
        blob.resize(std::max<size_t>(c.size, 44));
        putLe(blob, 8, c.p, 8);
        putLe(blob, 16, c.q, 8);
        putLe(blob, 24, c.r, 8);
        // The type is a 4-byte field at offset 40, so -1 is written as four 0xFF bytes.
        putLe(blob, 40, (uint64_t)c.type, 4);
        // A truncated copy on the heap, so ASan sees any read past its end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.size]);
        std::memcpy(exact.get(), blob.data(), c.size);
        SdkLogCapture cap;
        KeyPtr key(qel_enc_key_deserialize(exact.get(), c.size));
        EXPECT_EQ(c.ok, key != nullptr) << c.what;
        if (c.msg) {
            EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), c.msg)) << c.what << ": expected \"" << c.msg << "\"";
        }
        if (key) {
            // Every accepted case must have the IAES shape and encrypt one byte into a single
            // 16-byte block.
            EXPECT_EQ(32u, key->priv_key_data_size) << c.what;
            EXPECT_EQ(16u, key->_inheritor_size) << c.what;
            EXPECT_EQ(16u, encrypt(key.get(), "x").size()) << c.what;
        }
    }
    // A null blob is refused whatever size is claimed.
    EXPECT_EQ(nullptr, qel_enc_key_deserialize(nullptr, 92));
}

// A key whose parts were replaced with wrong lengths is refused by the cipher, not over-read.
TEST(SdkEncKey, PartParsersReplaceRawPartsAndCipherRefusesWrongLengths)
{
    auto key = iaesKey();
    Bytes shortKey(5, 0xAB);
    // Replacing the private part with 5 bytes succeeds. The cipher must then refuse both
    // directions with 0 and log the sizes it found.
    ASSERT_EQ(0, qel_enc_key_deserialize_priv_key(key.get(), shortKey.data(), shortKey.size()));
    EXPECT_EQ(5u, key->priv_key_data_size);
    Bytes out(64);
    SdkLogCapture cap;
    EXPECT_EQ(0u, key->enc_na(key.get(), "abc", 3, out.data(), out.size()));
    EXPECT_EQ(0u, key->dec_na(key.get(), out.data(), 16, out.data() + 16, 48));
    EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_aes"), "IAES key is not set up (key 5 bytes, IV 16 bytes)"));

    const struct {
        bool priv;
        const void *buf;
        size_t size;
        int want;
    } cases[] = {{true, nullptr, 4, -1}, {true, "k", 0, -4}, {false, "k", 0, -1}, {false, "pub", 3, 0}};
    for (auto &c : cases) {
        int rc = c.priv ? qel_enc_key_deserialize_priv_key(key.get(), c.buf, c.size)
                        : qel_enc_key_deserialize_pub_key(key.get(), c.buf, c.size);
        EXPECT_EQ(c.want, rc) << (c.priv ? "private " : "public ") << c.size;
    }
    EXPECT_EQ(5u, key->priv_key_data_size) << "a refused part leaves the old one";
    EXPECT_EQ(3u, key->pub_key_data_size);
    // The size helpers report the lengths now held, and a null key gives 0.
    EXPECT_EQ(5u, qel_enc_ser_priv_key_size(key.get()));
    EXPECT_EQ(3u, qel_enc_ser_pub_key_size(key.get()));
    EXPECT_EQ(0u, qel_enc_ser_pub_key_size(nullptr));
    // The 5-byte private and 3-byte public parts no longer fit the IAES shape, so the copy is
    // refused.
    EXPECT_EQ(nullptr, qel_enc_key_dup(key.get())) << "the copy is refused with its wrong shape";
}

TEST(SdkEncKey, SignatureHelpersCopyRawTypesAndRefuseMissingOperations)
{
    const char sig[] = "signature bytes";
    size_t size = sizeof(sig);
    // The signature bytes are copied unchanged, and size stays at sizeof(sig), which is 16
    // including the terminator.
    BufPtr ser(qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, sig, &size));
    ASSERT_TRUE(ser);
    EXPECT_EQ(sizeof(sig), size);
    EXPECT_EQ(0, std::memcmp(ser.get(), sig, size));
    SdkLogCapture cap;
    // SIG_SHIPOVNIK's release wipes its fixed signature length: a shorter copy is refused.
    EXPECT_EQ(nullptr, qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, ser.get(), &size));
    EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), "Wrong signature size 16 for SIG_SHIPOVNIK"));
    // PICNIC accepts the same 16 bytes and returns an equal copy, which must be released through
    // that type's signature delete.
    void *parsed = qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_PICNIC, ser.get(), &size);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(sizeof(sig), size);
    EXPECT_EQ(0, std::memcmp(parsed, sig, size));
    qel_enc_key_signature_delete(QEL_ENC_KEY_TYPE_SIG_PICNIC, parsed);

    // SIG_ECDSA has no signature callbacks. A null size pointer and type -1 are also refused, each
    // with null.
    EXPECT_EQ(nullptr, qel_enc_key_serialize_sign(QEL_ENC_KEY_TYPE_SIG_ECDSA, sig, &size));
    EXPECT_EQ(nullptr, qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_ECDSA, sig, &size));
    EXPECT_EQ(nullptr, qel_enc_key_deserialize_sign(QEL_ENC_KEY_TYPE_SIG_SHIPOVNIK, sig, nullptr));
    EXPECT_EQ(nullptr, qel_enc_key_serialize_sign(-1, sig, &size));
    auto lines = sdkTakeLog(cap, "qel_enc_key");
    EXPECT_TRUE(logged(lines, "No callback for signature serialize to SIG_ECDSA enc key"));
    EXPECT_TRUE(logged(lines, "No callback for signature deserialize to SIG_ECDSA enc key"));

    auto key = iaesKey();
    // IAES has no signature size calculation, so the answer is 0 and a log line.
    EXPECT_EQ(0u, qel_enc_calc_signature_unserialized_size(key.get()));
    EXPECT_TRUE(logged(sdkTakeLog(cap, "qel_enc_key"), "Can't signature deserialize size calc to IAES enc key"));
}

TEST(SdkEncKey, CodedEncryptionInBothBase64Alphabets)
{
    auto key = iaesKey();
    const std::string text = "0123456789abcde"; // 15 bytes: one 16-byte block
    for (qel_enc_data_type type : {QEL_ENC_DATA_TYPE_RAW, QEL_ENC_DATA_TYPE_B64, QEL_ENC_DATA_TYPE_B64_URLSAFE}) {
        std::vector<char> coded(64), plain(64);
        size_t n = qel_enc_code(key.get(), text.data(), text.size(), coded.data(), coded.size(), type);
        // Raw output is one 16-byte block. Base64 of 16 bytes takes ceil(16 / 3) * 4 = 24
        // characters in either alphabet.
        ASSERT_EQ(type == QEL_ENC_DATA_TYPE_RAW ? 16u : 24u, n) << type;
        // The size query must predict exactly what qel_enc_code wrote, for each data type.
        EXPECT_EQ(n, qel_enc_code_out_size(key.get(), text.size(), type)) << type;
        size_t m = qel_enc_decode(key.get(), coded.data(), n, plain.data(), plain.size(), type);
        EXPECT_EQ(text, std::string(plain.data(), m)) << type;
    }
    EXPECT_EQ(32u, qel_enc_decode_out_size(key.get(), 32, QEL_ENC_DATA_TYPE_RAW));

    std::vector<char> out(24);
    SdkLogCapture cap;
    // Exactly 24 bytes of room is enough; 23 is refused with a log line, as are the unknown type 7
    // and a null key.
    EXPECT_EQ(24u, qel_enc_code(key.get(), text.data(), text.size(), out.data(), 24, QEL_ENC_DATA_TYPE_B64));
    EXPECT_EQ(0u, qel_enc_code(key.get(), text.data(), text.size(), out.data(), 23, QEL_ENC_DATA_TYPE_B64));
    EXPECT_EQ(0u, qel_enc_code(key.get(), text.data(), text.size(), out.data(), 24, (qel_enc_data_type)7));
    EXPECT_EQ(0u, qel_enc_code(nullptr, text.data(), text.size(), out.data(), 24, QEL_ENC_DATA_TYPE_RAW));
    // "!!!!" is not valid base64, so decoding fails before any decryption is tried.
    EXPECT_EQ(0u, qel_enc_decode(key.get(), "!!!!", 4, out.data(), 24, QEL_ENC_DATA_TYPE_B64));
    auto lines = sdkTakeLog(cap, "qel_enc");
    EXPECT_TRUE(logged(lines, "a_buf_out_size_max less than result size"));
    EXPECT_TRUE(logged(lines, "Unknown qel_enc_data_type"));
    EXPECT_TRUE(logged(lines, "key in qel_enc_code() is NULL"));
    EXPECT_TRUE(logged(lines, "Buf is null. qel_enc_base64_decode is failed"));

    // The name-only key has no enc_na or dec_na, so coding, decoding and the size query all give
    // 0.
    KeyPtr bare(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_ECDSA));
    EXPECT_EQ(0u, qel_enc_code(bare.get(), "a", 1, out.data(), 24, QEL_ENC_DATA_TYPE_RAW));
    EXPECT_EQ(0u, qel_enc_decode(bare.get(), "a", 1, out.data(), 24, QEL_ENC_DATA_TYPE_RAW));
    EXPECT_EQ(0u, qel_enc_code_out_size(bare.get(), 1, QEL_ENC_DATA_TYPE_RAW));
    // takeAll gathers lines under any tag, because these three messages are not all checked under
    // the one tag used above.
    lines = takeAll(cap);
    EXPECT_TRUE(logged(lines, "key->enc_na is NULL"));
    EXPECT_TRUE(logged(lines, "key->dec_na is NULL"));
    EXPECT_TRUE(logged(lines, "qel_enc_key_get_enc_size return 0"));
}

} // namespace
