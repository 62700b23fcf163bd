// Common set-up of the end-to-end tests: a clean stand-in host with the
// built plug-in loaded, and the fixtures present.
#pragma once

#include <gtest/gtest.h>

#include "e2e/MemorySource.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/StreamReading.h"

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZELKTEST_Reset();
        plugin_ = &LoadedPlugin();
        ASSERT_TRUE(PluginLoaded());
        ASSERT_FALSE(AllFixtures().empty())
            << "no fixtures in " ZELKALAC_FIXTURE_DIR " (make them with scripts/make-fixtures.sh)";
    }
    void TearDown() override { ZELKTEST_Reset(); }

    const PluginUnderTest* plugin_ = nullptr;
};
