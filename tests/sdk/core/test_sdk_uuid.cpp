// Identifiers and nonces, and the text form of 128-bit ids.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qel_uuid.h"
#include "sdk_core_test_util.h"

namespace {

TEST(Uuid, TextForm)
{
    // The text form is "0x" followed by first and then second, each as 16 zero-padded hex digits.
    EXPECT_STREQ(qel_guuid_to_hex_str({1, 2}), "0x00000000000000010000000000000002");
    bool ok = false;
    qel_guuid_t id = qel_guuid_from_hex_str("0x00000000000000010000000000000002", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(id.first, 1u);
    EXPECT_EQ(id.second, 2u);
    // Both upper and mixed case digits are accepted.
    id = qel_guuid_from_hex_str("0xfedcba9876543210aBcDeF0123456789", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(id.first, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(id.second, 0xABCDEF0123456789ULL);

    const std::string good = "0x00000000000000010000000000000002";
    // Refused inputs: one digit short, one digit too many, "00" in place of "0x", a non-hex 'g',
    // and empty text. Each clears ok and returns the zero id.
    for (const std::string &bad : {good.substr(0, 33), good + "0", std::string("00") + good.substr(2),
                                   std::string("0x0000000000000001000000000000000g"), std::string("")}) {
        ok = true;
        id = qel_guuid_from_hex_str(bad.c_str(), &ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(id.first, 0u);
        EXPECT_EQ(id.second, 0u);
    }
    // With a null text and no ok flag, the zero id is returned.
    id = qel_guuid_from_hex_str(nullptr, nullptr);
    EXPECT_EQ(id.first, 0u);
}

TEST(Uuid, RoundTripOfGeneratedIds)
{
    for (int i = 0; i < 100; i++) {
        qel_guuid_t id = qel_uuid_generate_uint128();
        bool ok = false;
        qel_guuid_t back = qel_guuid_from_hex_str(qel_guuid_to_hex_str(id), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(back.first, id.first);
        ASSERT_EQ(back.second, id.second);
    }
}

TEST(Uuid, IdsFromManyThreadsAreDistinct)
{
    std::mutex m;
    std::set<std::pair<uint64_t, uint64_t>> ids;
    std::set<uint64_t> ids64;
    std::vector<std::thread> threads;
    // 8 threads make 12500 128-bit and 200 64-bit ids each, 100000 and 1600 in all. The sets drop
    // duplicates, so the sizes match only if every id is distinct.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            std::vector<qel_guuid_t> mine;
            std::vector<uint64_t> mine64;
            for (int i = 0; i < 12500; i++)
                mine.push_back(qel_uuid_generate_uint128());
            for (int i = 0; i < 200; i++)
                mine64.push_back(qel_uuid_generate_uint64());
            // Ids are generated before the lock is taken, so the generators run concurrently and
            // only the merge into the sets is serialised.
            std::lock_guard<std::mutex> lock(m);
            for (auto &id : mine)
                ids.insert({id.first, id.second});
            ids64.insert(mine64.begin(), mine64.end());
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ids.size(), 100000u);
    EXPECT_EQ(ids64.size(), 1600u);
}

TEST(Uuid, Nonces)
{
    // b has one byte more than is requested; it must stay zero, so no more than the requested
    // length is written.
    unsigned char a[40] = {0}, b[41] = {0};
    qel_uuid_generate_nonce(a, sizeof(a));
    qel_uuid_generate_nonce(b, 40);
    EXPECT_NE(memcmp(a, b, 40), 0);
    EXPECT_EQ(b[40], 0);
    // A null buffer and a zero length are both accepted.
    qel_uuid_generate_nonce(nullptr, 10);
    qel_uuid_generate_nonce(b, 0);
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
