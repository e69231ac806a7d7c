// The life of PluginTable records: expiry, release, drop, and calls in progress.
#pragma once

#include <cstdint>

#include "agent/bridge/bridge_host.h"

// True when the record has a positive limit and more than that many minutes have passed since its
// last use (the tick difference taken with wrap-around).
bool IsModuleExpired(const PluginModule& record, uint32_t now);
// Gives every record that has not expired the new limit and a fresh last use (minutes > 0).
void ApplyIdleLimit(BridgeHost& frame, int32_t minutes);

// Unloads the record's module (if loaded) and deletes its copy; failures are ignored.
void ReleaseModuleCopy(PluginModule& record);
// Keeps the copies of one module kind below kMaxCopiesPerModule before another is made: drops the
// least recently used record that no call is inside, which logs its token. False when every
// copy is inside a call and none can go.
bool MakeRoomForCopy(BridgeHost& frame, int32_t kind);
// Drops the record: releases it and empties its slot, or, while a call into it is in progress,
// hides it from lookups and leaves the rest to the end of the call.
void DropModuleRecord(BridgeHost& frame, PluginModule& record);
// The first live record whose token (loadTick as a signed number) is `token`, or null.
PluginModule* FindModuleByToken(BridgeHost& frame, int32_t token);

// Marks a call into the record's module for its duration; when the last call ends, a release or
// drop that fell due meanwhile is carried out (the record may be gone afterwards).
class ModuleCall {
 public:
  ModuleCall(BridgeHost& frame, PluginModule& record);
  ~ModuleCall();
  ModuleCall(const ModuleCall&) = delete;
  ModuleCall& operator=(const ModuleCall&) = delete;

 private:
  BridgeHost& frame_;
  PluginModule& record_;
};
