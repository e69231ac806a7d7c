// Releasing plug-in modules that have been idle for too long.
#pragma once

#include "agent/bridge/bridge_host.h"

// How long the module read buffer is kept after the last InitDLL.
constexpr uint32_t kModuleBufferKeepMs = 10000;

// Run by the frame's idle sweep timer; also frees the module read buffer once it has not been
// used for kModuleBufferKeepMs.
void ExpireIdleModules(BridgeHost& frame);
