// The shared shape of the signature key types: serialised forms and their bounded reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "qel_enc_sig_internal.h"

namespace {

TEST(SigShape, WriterLeadsWithTheWholeLengthAndReaderWalksItBack)
{
    const uint8_t kind[4] = {7, 0, 0, 0};
    const uint8_t body[3] = {0xaa, 0xbb, 0xcc};
    qel_sig_piece pieces[] = {{kind, sizeof(kind)}, {nullptr, 0}, {body, sizeof(body)}};
    size_t size = 99;
    uint8_t *buf = qel_sig_write(&size, pieces, 3);
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(size, 15u);
    EXPECT_TRUE(qel_sig_total_matches(buf, size));
    EXPECT_FALSE(qel_sig_total_matches(buf, size - 1));

    qel_sig_reader r;
    qel_sig_reader_init(&r, buf, size);
    EXPECT_EQ(qel_sig_take_u64(&r), 15u);
    EXPECT_EQ(qel_sig_take_u32(&r), 7u);
    const uint8_t *rest = qel_sig_take_bytes(&r, 3);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[2], 0xcc);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.left, 0u);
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
    qel_sig_reader_init(&r, nullptr, 10);
    EXPECT_EQ(qel_sig_take_u32(&r), 0u);
    EXPECT_TRUE(r.failed);
}

} // namespace
