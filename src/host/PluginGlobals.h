// The plug-in's two process-wide globals. Both are written once by
// PluginStartup while the library loads, before any entry can be called,
// and only read afterwards, so no lock guards them.
#pragma once

#include "host/HostInterface.h"

// The host's service table; every host operation is called through it.
// May be null when the host gave none (startupFailed is then set).
extern const HostServices* hostServices;
// True when the host is not a 2.4 host or gave no service table.
extern bool startupFailed;
