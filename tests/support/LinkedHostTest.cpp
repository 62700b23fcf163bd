/*
 * Fetches the host's service table before each test and resets the host around it.
 */
#include "support/LinkedHostTest.h"

#include "host/PluginGlobals.h"
#include "zelk/zelk.h"

void LinkedHostTest::SetUp() {
    hostServices = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    ASSERT_NE(hostServices, nullptr);
    ZELKTEST_Reset();
}

void LinkedHostTest::TearDown() { ZELKTEST_Reset(); }
