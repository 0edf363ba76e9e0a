// Entry point of the SDK test programs: GoogleTest alone, without Qt, so they build for
// every target. Like the client at start, it adopts the locale of the environment, so a
// run under a ',' decimal locale reaches the SDK as it would in the product.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
