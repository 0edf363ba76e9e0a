// Entry point of the SDK test programs: GoogleTest alone, without Qt, so they build for
// every target. Like the client at start, it adopts the locale of the environment, so a
// run under a ',' decimal locale reaches the SDK as it would in the product. Every program
// runs under the real-time guard (rt_guard.h), so those that start the SDK reactor need
// nothing more.
#include <gtest/gtest.h>

#include <clocale>

#include "rt_guard.h"

int main(int argc, char **argv)
{
    ostrelInstallRealtimeGuard();
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
