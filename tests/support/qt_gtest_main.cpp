// Entry point of every test program: GoogleTest inside a QCoreApplication, so that
// tests can run the Qt event loop, timers and sockets. Every program runs under the
// real-time guard (rt_guard.h), so those that start the SDK reactor need nothing more.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "rt_guard.h"

int main(int argc, char **argv)
{
    ostrelInstallRealtimeGuard();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
