/*
 * Passes only when the test main has created a QCoreApplication before the tests run.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(Build, RunsInsideQtApplication) { EXPECT_NE(QCoreApplication::instance(), nullptr); }
