// Chained multi-signatures over members of several types: layout, chain steps, tampering
// that fails at its own step, and the reader's and verifier's hard checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_enc_key.h"
#include "qel_enc_multisign.h"
#include "qel_keccak.h"
#include "qel_sign.h"
#include "sdk_log_capture.h"

namespace {

struct KeyDeleter {
    void operator()(qel_enc_key *k) const { qel_enc_key_delete(k); }
};
using KeyPtr = std::unique_ptr<qel_enc_key, KeyDeleter>;
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using SignPtr = std::unique_ptr<qel_sign_t, FreeDeleter>;
struct MultiDeleter {
    void operator()(qel_multi_sign_t *s) const { qel_multi_sign_delete(s); }
};
using MultiPtr = std::unique_ptr<qel_multi_sign_t, MultiDeleter>;

// Generates one member key of the given type from a three-byte seed whose first byte differs per
// member, so two members of the same type still get different keys; the result is null when
// generation fails.
qel_enc_key *member(qel_enc_key_type type, uint8_t seedByte)
{
    const uint8_t seed[3] = {seedByte, 0x42, 0x17};
    return qel_enc_key_new_generate(type, nullptr, 0, seed, sizeof(seed), 0);
}

// Dilithium, Falcon, Dilithium: built once, the merged key owns the members.
qel_enc_key *chainKey()
{
    // The static initialiser runs once per test binary, so every test shares this one merged key;
    // the tests only borrow it and never wrap it in a KeyPtr.
    static qel_enc_key *s_key = [] {
        qel_enc_key *keys[3] = {member(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, 1), member(QEL_ENC_KEY_TYPE_SIG_FALCON, 2),
                                member(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, 3)};
        return qel_enc_merge_keys_to_multisign_key(keys, 3);
    }();
    return s_key;
}

const char kMsg[] = "chained message";

// Copies the block's serialised chain out of the block, so tests can edit the bytes without
// touching the signature itself.
std::vector<uint8_t> serialisedChain(qel_sign_t *sign)
{
    size_t size = 0;
    const uint8_t *bytes = qel_sign_get_sign(sign, &size);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Replays the chain step by step and gives the first step whose block fails, -1 when all pass.
int firstFailingStep(qel_enc_key *key, qel_multi_sign_t *ms, const void *msg, size_t size)
{
    // The chain starts from qel_multi_sign_hash_data's 32-byte digest; if that fails, the failure
    // counts as step 0.
    uint8_t input[32];
    if (!qel_multi_sign_hash_data(ms, msg, size, input))
        return 0;
    // The merged public blob begins with an 8-byte prefix, then the members' public keys; the
    // steps take them in order by each header's key size.
    const uint8_t *pub = static_cast<const uint8_t *>(key->pub_key_data) + 8;
    size_t pubAt = 0, signAt = 0;
    for (int j = 0; j < ms->step_count; j++) {
        // Each step header is 14 bytes: the type at 0, the signature size at 6 and the public-key
        // size at 10.
        const uint8_t *hdr = ms->step_headers + 14 * j;
        uint32_t s, p;
        memcpy(&s, hdr + 6, 4);
        memcpy(&p, hdr + 10, 4);
        // Rebuilds a standalone block (header, that step's public key, then its signature), which
        // is the layout qel_sign_verify reads. It checks that block over the current 32-byte
        // input, and a nonzero return means failure.
        std::vector<uint8_t> block(hdr, hdr + 14);
        block.insert(block.end(), pub + pubAt, pub + pubAt + p);
        block.insert(block.end(), ms->sign_data + signAt, ms->sign_data + signAt + s);
        if (qel_sign_verify(reinterpret_cast<qel_sign_t *>(block.data()), input, 32))
            return j;
        // The next step signs the SHA3-256 of this step's signature, so a change to step j's
        // signature first shows at step j, never earlier.
        qel_sha3_256(input, ms->sign_data + signAt, s);
        pubAt += p;
        signAt += s;
    }
    return -1;
}

TEST(MultiSign, ChainOfThreeMembersSignsVerifiesAndLaysOutItsBytes)
{
    qel_enc_key *key = chainKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type, QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED);
    // The unserialised form of a chained signature is the qel_multi_sign_t record itself.
    EXPECT_EQ(qel_enc_calc_signature_unserialized_size(key), sizeof(qel_multi_sign_t));
    SignPtr sign(qel_sign_create(key, kMsg, sizeof(kMsg)));
    ASSERT_TRUE(sign);
    // 3840 is the type the chained block is expected to carry.
    EXPECT_EQ(qel_sign_get_type(sign.get()), 3840u);
    EXPECT_EQ(qel_sign_verify(sign.get(), kMsg, sizeof(kMsg)), 0);
    // Dropping the last byte, the string's terminator, changes the message, so verification must
    // fail.
    EXPECT_NE(qel_sign_verify(sign.get(), kMsg, sizeof(kMsg) - 1), 0);

    // The block's public key is the merged key's public blob.
    size_t pkeySize = 0;
    const uint8_t *pkey = qel_sign_get_pkey(sign.get(), &pkeySize);
    ASSERT_EQ(pkeySize, key->pub_key_data_size);
    EXPECT_EQ(memcmp(pkey, key->pub_key_data, pkeySize), 0);

    std::vector<uint8_t> b = serialisedChain(sign.get());
    MultiPtr ms(static_cast<qel_multi_sign_t *>(qel_enc_sig_multisign_read_signature(b.data(), b.size())));
    ASSERT_TRUE(ms);
    // Sums the three step signature sizes from their headers to predict the serialised length.
    uint64_t sum = 0;
    for (int j = 0; j < 3; j++) {
        uint32_t s;
        memcpy(&s, ms->step_headers + 14 * j + 6, 4);
        sum += s;
    }
    uint64_t total;
    memcpy(&total, b.data(), 8);
    // The layout is a 30-byte head, then 3 step-key bytes plus three 14-byte step headers (45),
    // three 32-byte key hashes (96), and finally the signatures. With step sizes 100, 200 and 300
    // the total would be 30+45+96+600 = 771.
    EXPECT_EQ(b.size(), 30u + 45 + 96 + sum);
    // The first 8 bytes hold that same total length.
    EXPECT_EQ(total, b.size());
    // Byte 28 is the key count and byte 29 the step count, both 3 here.
    EXPECT_EQ(b[28], 3);
    EXPECT_EQ(b[29], 3);
    // The default step order names members 0, 1 and 2 in turn.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 30, b.begin() + 33), (std::vector<uint8_t>{0, 1, 2}));
    // Step headers are the members' own block headers: Dilithium, Falcon, Dilithium.
    const uint32_t types[3] = {258, 259, 258};
    for (int j = 0; j < 3; j++) {
        uint32_t t;
        memcpy(&t, ms->step_headers + 14 * j, 4);
        EXPECT_EQ(t, types[j]) << j;
    }

    // Written back, the parsed signature gives the same bytes.
    size_t again = 0;
    uint8_t *rewritten = qel_enc_sig_multisign_write_signature(ms.get(), &again);
    ASSERT_NE(rewritten, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rewritten, rewritten + again), b);
    free(rewritten);
}

TEST(MultiSign, EachTamperFailsAtItsOwnStep)
{
    qel_enc_key *key = chainKey();
    ASSERT_NE(key, nullptr);
    SignPtr sign(qel_sign_create(key, kMsg, sizeof(kMsg)));
    ASSERT_TRUE(sign);
    const std::vector<uint8_t> good = serialisedChain(sign.get());
    uint8_t digestIn[32];
    qel_sha3_256(digestIn, kMsg, sizeof(kMsg)); // the block layer hashes the message first
    // This is the offset of the first signature byte: past the head, the step keys and headers,
    // and the key hashes.
    const size_t data = 30 + 45 + 96;
    uint32_t s0, s1;
    // Step 0's signature size sits 6 bytes into its header, which starts after the head and the 3
    // step-key bytes; step 1's header follows 14 bytes later.
    memcpy(&s0, good.data() + 30 + 3 + 6, 4);
    memcpy(&s1, good.data() + 30 + 3 + 14 + 6, 4);

    // Each case flips one byte and names the first step that must fail. Byte 30 is step 0's key
    // index, so 0 becomes 1 and step 0 is checked against member 1's key. Offset 30+45+40 lies
    // inside the second key hash, and since step 0 is expected, those hashes must feed the digest
    // step 0 signs. The signature cases land 50 bytes into each step's signature.
    struct Case {
        const char *what;
        size_t at;
        uint8_t value; // xor
        int step;
    } cases[] = {
        {"step order (step 0 signed by member 1)", 30, 0x01, 0},
        {"a key hash", 30 + 45 + 40, 0x01, 0},
        {"step 0 signature", data + 50, 0x01, 0},
        {"step 1 signature", data + s0 + 50, 0x01, 1},
        {"step 2 signature", data + s0 + s1 + 50, 0x01, 2},
    };
    MultiPtr intact(static_cast<qel_multi_sign_t *>(qel_enc_sig_multisign_read_signature(good.data(), good.size())));
    ASSERT_TRUE(intact);
    // The untouched chain passes every step, so any failure below comes from the edited byte
    // alone.
    EXPECT_EQ(firstFailingStep(key, intact.get(), digestIn, 32), -1);
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        b[c.at] ^= c.value;
        // The reader accepts every one of these edits; only verification notices them.
        MultiPtr ms(static_cast<qel_multi_sign_t *>(qel_enc_sig_multisign_read_signature(b.data(), b.size())));
        ASSERT_TRUE(ms) << c.what;
        EXPECT_NE(qel_enc_sig_multisign_verify_sign(key, digestIn, 32, ms.get(), 0), 0) << c.what;
        EXPECT_EQ(firstFailingStep(key, ms.get(), digestIn, 32), c.step) << c.what;
        // Through the block too.
        std::vector<uint8_t> whole(reinterpret_cast<uint8_t *>(sign.get()),
                                   reinterpret_cast<uint8_t *>(sign.get()) + qel_sign_get_size(sign.get()));
        // The serialised chain is the tail of the block, so overwriting the last b.size() bytes
        // plants the edited chain in a full copy of the block.
        memcpy(whole.data() + whole.size() - b.size(), b.data(), b.size());
        EXPECT_NE(qel_sign_verify(reinterpret_cast<qel_sign_t *>(whole.data()), kMsg, sizeof(kMsg)), 0) << c.what;
    }
}

TEST(MultiSign, ReaderAndVerifierRefuseInconsistentForms)
{
    qel_enc_key *key = chainKey();
    ASSERT_NE(key, nullptr);
    SignPtr sign(qel_sign_create(key, kMsg, sizeof(kMsg)));
    ASSERT_TRUE(sign);
    const std::vector<uint8_t> good = serialisedChain(sign.get());
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
    auto put64 = [](std::vector<uint8_t> &b, size_t at, uint64_t v) { memcpy(b.data() + at, &v, 8); };
    // This is the offset of step 1's header: past the head, the 3 step-key bytes and step 0's
    // 14-byte header.
    const size_t hdr1 = 30 + 3 + 14;

    // Each case edits a good chain into one the reader must refuse, and names the log message it
    // must write. Byte 31 is step 1's key index, and 3 lies past three keys. The 8-byte fields at
    // 8, 16 and 0 are the key-hash length, the data length and the total; byte 29 is the step
    // count.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> edit;
        const char *msg;
    } refused[] = {
        {"step key past the keys", [](std::vector<uint8_t> &b) { b[31] = 3; }, "Multisign deserialisation error"},
        {"key-hash length not 32 per key", [&](std::vector<uint8_t> &b) { put64(b, 8, 64); },
         "Multisign deserialisation error"},
        {"data length past the total", [&](std::vector<uint8_t> &b) { put64(b, 16, b.size()); },
         "Multisign deserialisation error"},
        {"step sizes disagree with the data length",
         [&](std::vector<uint8_t> &b) {
             // Shrinking step 1's signature size by one leaves the step sizes one byte short of
             // the data length.
             uint32_t s;
             memcpy(&s, b.data() + hdr1 + 6, 4);
             put32(b, hdr1 + 6, s - 1);
         },
         "Multisign deserialisation error"},
        {"total past the buffer", [&](std::vector<uint8_t> &b) { put64(b, 0, b.size() + 1); },
         "Multisign deserialisation error"},
        // The total counts the 30-byte head: below it, it must not wrap into a huge length.
        {"total 0", [&](std::vector<uint8_t> &b) { put64(b, 0, 0); }, "Multisign deserialisation error"},
        {"total 29", [&](std::vector<uint8_t> &b) { put64(b, 0, 29); }, "Multisign deserialisation error"},
        {"total 30", [&](std::vector<uint8_t> &b) { put64(b, 0, 30); }, "Multisign deserialisation error"},
        {"total 31", [&](std::vector<uint8_t> &b) { put64(b, 0, 31); }, "Multisign deserialisation error"},
        {"no steps", [](std::vector<uint8_t> &b) { b[29] = 0; }, "Memory allocation error"},
        {"head cut short", [](std::vector<uint8_t> &b) { b.resize(29); }, "Sanity check error"},
    };
    for (const Case &c : refused) {
        std::vector<uint8_t> b = good;
        c.edit(b);
        // A fresh capture per case keeps a message from an earlier case from satisfying this one.
        SdkLogCapture log;
        EXPECT_EQ(qel_enc_sig_multisign_read_signature(b.data(), b.size()), nullptr) << c.what;
        EXPECT_TRUE(log.contains(c.msg)) << c.what;
    }

    // A step public key running past the verifying key's blob: refused, nothing read beyond it.
    std::vector<uint8_t> b = good;
    // Step 0's public-key size becomes the whole blob's size. Because step keys start 8 bytes into
    // the blob, that key would end past it. The reader never sees the key, so only the verifier
    // can catch this.
    put32(b, 30 + 3 + 10, uint32_t(key->pub_key_data_size));
    MultiPtr ms(static_cast<qel_multi_sign_t *>(qel_enc_sig_multisign_read_signature(b.data(), b.size())));
    ASSERT_TRUE(ms);
    // The digest's content does not matter here, since the verifier must refuse before any
    // signature check.
    uint8_t digest[32] = {1};
    // The overrunning step key gives -2.
    EXPECT_EQ(qel_enc_sig_multisign_verify_sign(key, digest, 32, ms.get(), 0), -2);
    // A sign type other than the chained one, or a null digest, makes the verifier return -1
    // instead.
    ms->sign_type = 3841;
    EXPECT_EQ(qel_enc_sig_multisign_verify_sign(key, digest, 32, ms.get(), 0), -1);
    EXPECT_EQ(qel_enc_sig_multisign_verify_sign(key, nullptr, 32, ms.get(), 0), -1);
    size_t outSize = 0;
    // The writer also refuses the record in this altered state.
    EXPECT_EQ(qel_enc_sig_multisign_write_signature(ms.get(), &outSize), nullptr);
}

TEST(MultiSign, KeysWithoutAUsableRecordVerifyButDoNotSign)
{
    qel_enc_key *key = chainKey();
    ASSERT_NE(key, nullptr);
    SignPtr sign(qel_sign_create(key, kMsg, sizeof(kMsg)));
    ASSERT_TRUE(sign);
    // Rebuilt from the block's public blob, and copied: no record, verifies, can't sign.
    KeyPtr rebuilt(qel_sign_to_enc_key(sign.get()));
    ASSERT_TRUE(rebuilt);
    KeyPtr copy(qel_enc_key_dup(key));
    ASSERT_TRUE(copy);
    for (qel_enc_key *k : {rebuilt.get(), copy.get()}) {
        EXPECT_EQ(k->_pvt, nullptr);
        qel_multi_sign_t ms{};
        // Signing needs the record, so it fails with -1 while verification still works.
        EXPECT_EQ(qel_enc_sig_multisign_get_sign(k, kMsg, sizeof(kMsg), &ms, sizeof(ms)), -1);
        std::vector<uint8_t> b = serialisedChain(sign.get());
        MultiPtr parsed(static_cast<qel_multi_sign_t *>(qel_enc_sig_multisign_read_signature(b.data(), b.size())));
        ASSERT_TRUE(parsed);
        uint8_t digest[32];
        // The verifier takes the SHA3-256 of the message, as the block layer would pass it.
        qel_sha3_256(digest, kMsg, sizeof(kMsg));
        EXPECT_EQ(qel_enc_sig_multisign_verify_sign(k, digest, 32, parsed.get(), 0), 0);
    }

    // A combined record is accepted but has no signer.
    qel_enc_key *members[1] = {member(QEL_ENC_KEY_TYPE_SIG_DILITHIUM, 9)};
    // A record of type 3841 with one member and no step list is built; forming_keys fills the
    // holder from it, and it is then attached as the holder's _pvt.
    qel_multi_sign_params_t *combined = qel_multi_sign_params_make(3841, members, 1, nullptr, 1);
    ASSERT_NE(combined, nullptr);
    KeyPtr holder(qel_enc_key_new(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED));
    ASSERT_TRUE(holder);
    ASSERT_EQ(qel_enc_sig_multisign_forming_keys(holder.get(), combined), 0);
    holder->_pvt = combined;
    qel_multi_sign_t ms{};
    // Even with that record attached, neither the low-level signer nor qel_sign_create produces a
    // signature.
    EXPECT_EQ(qel_enc_sig_multisign_get_sign(holder.get(), kMsg, sizeof(kMsg), &ms, sizeof(ms)), -1);
    EXPECT_EQ(qel_sign_create(holder.get(), kMsg, sizeof(kMsg)), nullptr);
}

TEST(MultiSign, RecordsTakeTheirStepOrderAndRefuseBadShapes)
{
    // All member slots are null, so only the record's type, counts and step list are checked.
    qel_enc_key *none[4] = {};
    // Each case gives the record type, key count k, step count t, an optional step list and the
    // expected step order; an empty expectation means refusal. Without a list the steps run
    // 0..k-1, and 257 keeps only its low byte, 1. Step 2 with two keys, type 258, k 0 and t 0 are
    // all refused.
    struct Case {
        uint32_t type;
        size_t k, t;
        std::vector<int> steps;
        std::vector<uint8_t> want; // empty: refused
    } cases[] = {
        {3840, 4, 4, {}, {0, 1, 2, 3}}, {3840, 2, 3, {1, 0, 257}, {1, 0, 1}}, // the low byte of each entry
        {3840, 2, 2, {0, 2}, {}}, // a step naming no key
        {3841, 1, 1, {}, {0}},          {258, 1, 1, {}, {}},
        {3840, 0, 1, {}, {}},           {3840, 1, 0, {}, {}},
    };
    for (const Case &c : cases) {
        qel_multi_sign_params_t *p =
            qel_multi_sign_params_make(c.type, none, c.k, c.steps.empty() ? nullptr : c.steps.data(), c.t);
        if (c.want.empty()) {
            EXPECT_EQ(p, nullptr) << c.type << " " << c.k << " " << c.t;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.type << " " << c.k << " " << c.t;
        // step_keys holds one byte per step.
        EXPECT_EQ(std::vector<uint8_t>(p->step_keys, p->step_keys + p->step_count), c.want);
        qel_multi_sign_params_delete(p); // members are NULL: nothing else to release
    }
}

TEST(MultiSign, GeneratedMembersShareTheSeed)
{
    const int32_t types[2] = {QEL_ENC_KEY_TYPE_SIG_DILITHIUM, QEL_ENC_KEY_TYPE_SIG_DILITHIUM};
    const uint8_t seed[4] = {5, 6, 7, 8};
    // Both Dilithium members are generated from this one seed.
    KeyPtr key(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED, types, 2, seed, sizeof(seed), 0));
    ASSERT_TRUE(key);
    auto *params = static_cast<qel_multi_sign_params_t *>(key->_pvt);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->key_count, 2);
    size_t a = 0, b = 0;
    uint8_t *pa = qel_enc_key_serialize_pub_key(params->keys[0], &a);
    uint8_t *pb = qel_enc_key_serialize_pub_key(params->keys[1], &b);
    ASSERT_EQ(a, b);
    EXPECT_EQ(memcmp(pa, pb, a), 0);
    // The merged public blob is an 8-byte prefix followed by each member's serialised public key.
    EXPECT_EQ(key->pub_key_data_size, 8 + a + b);
    free(pa);
    free(pb);
    SignPtr sign(qel_sign_create(key.get(), "m", 1));
    ASSERT_TRUE(sign);
    EXPECT_EQ(qel_sign_verify(sign.get(), "m", 1), 0);

    SdkLogCapture log;
    // With zero member types the key is still returned, but with no record, and a sanity check
    // error is logged.
    KeyPtr empty(qel_enc_key_new_generate(QEL_ENC_KEY_TYPE_SIG_MULTI_CHAINED, types, 0, seed, sizeof(seed), 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->_pvt, nullptr);
    EXPECT_TRUE(log.contains("Sanity check error"));
}

} // namespace
