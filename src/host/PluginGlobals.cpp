/*
 * Defines both globals in the failed state, which holds until PluginStartup runs.
 */
#include "host/PluginGlobals.h"

const HostServices* hostServices = nullptr;
bool startupFailed = true;
