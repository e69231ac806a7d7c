// PluginModule: one loaded plug-in module, and the frame's table of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kLoginModuleKind = 20;
inline constexpr int32_t kCardModuleKind = 21;

// At most this many copies of one module file are on disk at once: a page that asks for the
// module again and again would otherwise fill the disk with copies of several MB each. Eight
// leaves room for the tabs of one user that keep a module each.
inline constexpr size_t kMaxCopiesPerModule = 8;

struct PluginModule {
  int32_t moduleKind = 0;
  std::u16string copyPath;       // the temporary copy that was loaded
  void* moduleHandle = nullptr;  // none when the load failed or the module was released
  uint32_t loadTick = 0;         // the DLLToken; 0 when the copy was missing
  int32_t idleMinutes = -1;      // 0 or less: never expires
  uint32_t lastUseTick = 0;
  bool copyOnDisk = false;  // the copy at copyPath was made and has not been deleted
  // Calls into the module still running (a call may wait in a modal loop). The module is not
  // released, nor the record deleted, before they have returned.
  int callsInProgress = 0;
  bool releasePending = false;  // release the module and delete the copy when the calls end
  bool dropPending = false;     // then also delete the record
};

// Slots are emptied (set to null) when a record is dropped and never reused.
using PluginTable = std::vector<std::unique_ptr<PluginModule>>;
