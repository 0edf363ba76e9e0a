// The known-answer generator of the tests reproduces the answer files' own seeds.
#include <gtest/gtest.h>

#include "kat_drbg.h"
#include "qel_rand.h"

TEST(KatDrbg, FirstRequestGivesTheDriversFirstSeed)
{
    kat::Drbg drbg(kat::driverEntropy().data());
    EXPECT_EQ(kat::hex(drbg.bytes(48)), "061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7"
                                        "056A8C266F9EF97ED08541DBD2E1FFA1");
}

TEST(KatDrbg, ScopedSourceFeedsRandombytesAndThenLetsGo)
{
    std::vector<uint8_t> seed = kat::driverEntropy();
    uint8_t first[48];
    {
        kat::ScopedRandomSource source(seed);
        randombytes(first, sizeof(first));
    }
    EXPECT_EQ(kat::hex(first, sizeof(first)), kat::hex(kat::Drbg(seed.data()).bytes(48)));
    uint8_t again[48];
    randombytes(again, sizeof(again));
    EXPECT_NE(kat::hex(again, sizeof(again)), kat::hex(first, sizeof(first)));
}
