// For test programs whose requests start the SDK reactor through the remote clients:
// settings isolated from the real ones, and the reactor stopped in its fixed order when the
// program ends (never from a static destructor). Register it once per program:
//   const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);
#pragma once

#include <gtest/gtest.h>

#include <QStandardPaths>

#include "qelreactor.h"

class ReactorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
    void TearDown() override { QelReactor::shutdown(); }
};
