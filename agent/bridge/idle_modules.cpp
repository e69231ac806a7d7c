/*
 * A timer-driven sweep that frees the cached module read buffer and releases the module copies
 * whose idle limit has passed.
 */
#include "agent/bridge/idle_modules.h"

#include "agent/bridge/module_records.h"
#include "agent/log/log_writer.h"
#include "platform/tick_counter.h"

void ExpireIdleModules(BridgeHost& frame) {
  if (frame.ModuleReadBuffer.capacity > 0 &&
      platform::GetTickCount() - frame.ModuleReadTick >= kModuleBufferKeepMs) {
    frame.ModuleReadBuffer = {};
  }
  for (const auto& slot : frame.PluginTable) {
    PluginModule* record = slot.get();
    if (record == nullptr || record->moduleHandle == nullptr || record->releasePending) {
      continue;
    }
    if (!IsModuleExpired(*record, platform::GetTickCount())) {
      continue;
    }
    // A module inside a call is only marked; ModuleCall's destructor releases it when the call
    // count reaches zero.
    if (record->callsInProgress > 0) {
      record->releasePending = true;  // released when the running call returns
    } else {
      ReleaseModuleCopy(*record);
    }
    LogNumber(frame, "偵測到服務作業已過期, DLL Handle", static_cast<int32_t>(record->loadTick));
  }
}
