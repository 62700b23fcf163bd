// Turns an open host file into a host stream.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

// Returns the new stream's handle with host error 0, or 0 with the host
// error telling why; on failure the file stays open and the caller's.
StreamHandle StreamCreateFromFile(HostFile file, uint32_t flags);
