// The decode procedure the host calls for more audio.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

uint32_t AlacStreamProc(StreamHandle handle, void* buffer, uint32_t length, void* user);
