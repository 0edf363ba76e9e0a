// Entry point of every test program: GoogleTest inside a QCoreApplication, so that
// tests can run the Qt event loop, timers and sockets.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
