// The shared shape of the signature key types: serialised forms, their bounded reader and
// the release of the types' structures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qel_enc_bliss.h"
#include "qel_enc_dilithium.h"
#include "qel_enc_falcon.h"
#include "qel_enc_sig_internal.h"
#include "qel_enc_sphincsplus.h"
#include "qel_enc_tesla.h"
#include "sdk_log_capture.h"

namespace {

TEST(SigShape, WriterLeadsWithTheWholeLengthAndReaderWalksItBack)
{
    // The pieces total 4 + 0 + 3 = 7 bytes. The 8-byte leading total makes 15, and the null empty
    // piece adds nothing.
    const uint8_t kind[4] = {7, 0, 0, 0};
    const uint8_t body[3] = {0xaa, 0xbb, 0xcc};
    qel_sig_piece pieces[] = {{kind, sizeof(kind)}, {nullptr, 0}, {body, sizeof(body)}};
    // The initial 99 must be overwritten with the written length.
    size_t size = 99;
    uint8_t *buf = qel_sig_write(&size, pieces, 3);
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(size, 15u);
    // The leading total is compared with the given size, so a size one short does not match.
    EXPECT_TRUE(qel_sig_total_matches(buf, size));
    EXPECT_FALSE(qel_sig_total_matches(buf, size - 1));

    qel_sig_reader r;
    qel_sig_reader_init(&r, buf, size);
    // The reader walks back the total, the 4-byte kind and the 3 body bytes, ending with nothing
    // left and no failure.
    EXPECT_EQ(qel_sig_take_u64(&r), 15u);
    EXPECT_EQ(qel_sig_take_u32(&r), 7u);
    const uint8_t *rest = qel_sig_take_bytes(&r, 3);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[2], 0xcc);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.left, 0u);
    // The writer's buffer is heap memory that the caller releases with free.
    free(buf);
}

TEST(SigShape, ReaderRefusesEveryTakeBeyondTheBytesPresent)
{
    const uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        uint64_t first, second;
        bool failed;
    } cases[] = {{4, 2, false}, {4, 3, true}, {7, 0, true}, {0, 6, false}, {UINT64_MAX, 0, true}};
    for (const Case &c : cases) {
        qel_sig_reader r;
        qel_sig_reader_init(&r, buf, sizeof(buf));
        qel_sig_take_bytes(&r, c.first);
        const uint8_t *second = qel_sig_take_bytes(&r, c.second);
        EXPECT_EQ(r.failed, c.failed) << c.first << "+" << c.second;
        EXPECT_EQ(second == nullptr, c.failed) << c.first << "+" << c.second;
    }
    qel_sig_reader r;
    // A null buffer that claims 10 bytes fails on the first take, which returns 0.
    qel_sig_reader_init(&r, nullptr, 10);
    EXPECT_EQ(qel_sig_take_u32(&r), 0u);
    EXPECT_TRUE(r.failed);
}

// Every release refuses a missing structure or key with the sanity warning in its own name
// and tag.
TEST(SigShape, ReleasesOfAMissingStructureWarnInTheirOwnName)
{
    struct Case {
        const char *name;
        std::function<void()> release;
        const char *tag;
    };
    const Case cases[] = {
        {"dilithium_signature_delete", [] { dilithium_signature_delete(nullptr); }, "qel_enc_sig_dilithium"},
        {"dilithium_public_key_delete", [] { dilithium_public_key_delete(nullptr); }, "qel_enc_sig_dilithium"},
        {"dilithium_private_key_delete", [] { dilithium_private_key_delete(nullptr); }, "qel_enc_sig_dilithium"},
        {"qel_enc_sig_dilithium_key_delete", [] { qel_enc_sig_dilithium_key_delete(nullptr); },
         "qel_enc_sig_dilithium"},
        {"tesla_signature_delete", [] { tesla_signature_delete(nullptr); }, "qel_enc_sig_tesla"},
        {"tesla_public_key_delete", [] { tesla_public_key_delete(nullptr); }, "qel_enc_sig_tesla"},
        {"tesla_private_key_delete", [] { tesla_private_key_delete(nullptr); }, "qel_enc_sig_tesla"},
        {"qel_enc_sig_tesla_key_delete", [] { qel_enc_sig_tesla_key_delete(nullptr); }, "qel_enc_sig_tesla"},
        {"sphincsplus_signature_delete", [] { sphincsplus_signature_delete(nullptr); }, "qel_enc_sig_sphincsplus"},
        {"sphincsplus_public_key_delete", [] { sphincsplus_public_key_delete(nullptr); }, "qel_enc_sig_sphincsplus"},
        {"sphincsplus_private_key_delete", [] { sphincsplus_private_key_delete(nullptr); }, "qel_enc_sig_sphincsplus"},
        {"qel_enc_sig_sphincsplus_key_delete", [] { qel_enc_sig_sphincsplus_key_delete(nullptr); },
         "qel_enc_sig_sphincsplus"},
        {"falcon_signature_delete", [] { falcon_signature_delete(nullptr); }, "qel_enc_sig_falcon"},
        {"falcon_public_key_delete", [] { falcon_public_key_delete(nullptr); }, "qel_enc_sig_falcon"},
        {"falcon_private_key_delete", [] { falcon_private_key_delete(nullptr); }, "qel_enc_sig_falcon"},
        {"qel_enc_sig_falcon_key_delete", [] { qel_enc_sig_falcon_key_delete(nullptr); }, "qel_enc_sig_falcon"},
        {"qel_enc_sig_bliss_key_delete", [] { qel_enc_sig_bliss_key_delete(nullptr); }, "qel_enc_sig_bliss"},
    };
    for (const Case &c : cases) {
        SdkLogCapture cap;
        c.release();
        const std::vector<SdkLogEntry> lines = cap.entries();
        // Each release must write exactly one warning, under its own tag, containing "[" plus its
        // name and a colon, and the sanity message.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].level, QEL_LOG_WARNING) << c.name;
        EXPECT_EQ(lines[0].tag, c.tag) << c.name;
        EXPECT_NE(lines[0].line.find(std::string("[") + c.name + ":"), std::string::npos) << lines[0].line;
        EXPECT_NE(lines[0].line.find("Sanity check error"), std::string::npos) << lines[0].line;
    }
    // The combined releases pass over missing structures without a word.
    SdkLogCapture cap;
    // The combined releases accept null pointers silently, so the capture must stay empty.
    dilithium_private_and_public_keys_delete(nullptr, nullptr);
    falcon_private_and_public_keys_delete(nullptr, nullptr);
    EXPECT_TRUE(cap.entries().empty());
}

// A signature structure belongs to its caller: its bytes go, the structure stays, empty.
template <typename Signature>
void expectEmptied(void (*release)(void *), const char *name)
{
    // The structure lives on this stack, so a release must free only its bytes and never the
    // structure itself.
    Signature sig{};
    sig.sig_len = 5;
    sig.sig_data = static_cast<uint8_t *>(malloc(5));
    ASSERT_NE(sig.sig_data, nullptr);
    memcpy(sig.sig_data, "bytes", 5);
    // The release frees the 5 bytes and zeroes both the pointer and the length.
    release(&sig);
    EXPECT_EQ(sig.sig_data, nullptr) << name;
    EXPECT_EQ(sig.sig_len, 0u) << name;
    // Because the pointer is now null, a second release must find nothing to free.
    release(&sig); // an emptied one may be released again
}

TEST(SigShape, SignatureReleaseEmptiesTheCallersStructure)
{
    // The same check runs for each of the four signature types, each released through its own
    // function.
    expectEmptied<dilithium_signature_t>(dilithium_signature_delete, "dilithium");
    expectEmptied<tesla_signature_t>(tesla_signature_delete, "tesla");
    expectEmptied<sphincsplus_signature_t>(sphincsplus_signature_delete, "sphincsplus");
    expectEmptied<falcon_signature_t>(falcon_signature_delete, "falcon");
}

} // namespace
