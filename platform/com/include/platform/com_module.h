// The module side of an in-process server: its object map, the count of live objects and locks
// that DllCanUnloadNow answers from, class factories, and self-registration from each class's
// registry script plus the type library.
#pragma once

#include <atomic>
#include <string>

#include "platform/com_interfaces.h"
#include "platform/type_library.h"

namespace platform {

using CreateInstanceFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

struct ObjectMapEntry {
  const CLSID* clsid;
  const char* registryScript;  // %MODULE% stands for the module's path
  CreateInstanceFunction createInstance;
};

class ComModule {
 public:
  // `map` and `typeLibrary` must outlive the module's use (static data).
  void Init(const ObjectMapEntry* map, size_t entries, const TypeLibrary* typeLibrary);
  void Term();

  // Live objects and class factories count as locks, as do LockServer calls.
  long Lock() { return ++locks_; }
  long Unlock() { return --locks_; }
  long GetLockCount() const { return locks_.load(); }

  // A new class factory for `clsid`; CLASS_E_CLASSNOTAVAILABLE when it is not in the map.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
  // Runs every registry script for `modulePath`, then registers the type library. The first
  // failure is returned.
  HRESULT RegisterServer(const std::string& modulePath);
  // Removes the entries and the type library's record; failures are not reported.
  HRESULT UnregisterServer(const std::string& modulePath);

 private:
  const ObjectMapEntry* map_ = nullptr;
  size_t entries_ = 0;
  const TypeLibrary* typeLibrary_ = nullptr;
  std::atomic<long> locks_{0};
};

}  // namespace platform
