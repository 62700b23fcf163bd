// Seeking and stream queries: the StreamFunctions table.
#pragma once

#include "host/HostInterface.h"

constexpr uint32_t kFormatCodeAlac = 0x00010E00;
constexpr uint32_t kAttributeBitRate = 12;

extern const StreamFunctions kAlacStreamFunctions;

uint64_t QueryLength(void* user, uint32_t mode);
void QueryInfo(void* user, uint32_t* channelInfo);
// Not a pure check: it may index newly arrived fragments, which moves the file.
uint32_t CheckSeek(void* user, uint64_t position, uint32_t mode);
// Drops staged samples first, so they are gone even when it returns all ones.
uint64_t DoSeek(void* user, uint64_t position, uint32_t mode);
uint32_t QueryAttribute(void* user, uint32_t attribute, float* value, uint32_t set);
