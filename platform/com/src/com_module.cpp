/*
 * Keeps a module's object map and optional type library from Init until Term. Each map entry gives
 * a class id, a creation function and a registry script. GetClassObject hands out a new
 * ClassFactory for a matching class id. Every factory holds a module lock from construction until
 * its last Release, and LockServer adds or drops further locks. RegisterServer and
 * UnregisterServer run every entry's script with %MODULE% set to the module path, then record or
 * remove the type library.
 */
#include "platform/com_module.h"

#include <new>

#include "platform/registry_script.h"

namespace platform {

namespace {

class ClassFactory final : public IClassFactory {
 public:
  // Locks the module for the factory's lifetime; the destructor unlocks it.
  ClassFactory(ComModule& module, CreateInstanceFunction create)
      : module_(module), create_(create) {
    module_.Lock();
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Counting starts at 0. GetClassObject adds the first reference before QueryInterface, so the
  // Release that follows deletes a factory nobody took and leaves the caller's reference
  // otherwise.
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    // Aggregation is refused before create_ runs, so create_ is only ever called with a null
    // outer.
    if (outer != nullptr) {
      return CLASS_E_NOAGGREGATION;
    }
    return create_(outer, iid, object);
  }
  HRESULT LockServer(int lock) override {
    lock ? module_.Lock() : module_.Unlock();
    return S_OK;
  }

 private:
  // Private, so a factory ends only through Release.
  ~ClassFactory() { module_.Unlock(); }

  ComModule& module_;
  CreateInstanceFunction create_;
  std::atomic<ULONG> references_{0};
};

}  // namespace

void ComModule::Init(const ObjectMapEntry* map, size_t entries, const TypeLibrary* typeLibrary) {
  map_ = map;
  entries_ = entries;
  typeLibrary_ = typeLibrary;
}

void ComModule::Term() {
  map_ = nullptr;
  entries_ = 0;
  typeLibrary_ = nullptr;
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  for (size_t i = 0; i < entries_; ++i) {
    // The first entry whose class id matches wins.
    if (*map_[i].clsid == clsid) {
      auto* factory = new (std::nothrow) ClassFactory(*this, map_[i].createInstance);
      if (factory == nullptr) {
        return E_OUTOFMEMORY;
      }
      factory->AddRef();
      const HRESULT answer = factory->QueryInterface(iid, object);
      factory->Release();
      return answer;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::RegisterServer(const std::string& modulePath) {
  const Replacements replacements{{"MODULE", modulePath}};
  for (size_t i = 0; i < entries_; ++i) {
    // Stops at the first script that fails. Entries already written stay in the registry, and the
    // type library is not registered.
    const HRESULT written = UpdateRegistryFromScript(map_[i].registryScript, replacements, true);
    if (FAILED(written)) {
      return written;
    }
  }
  return typeLibrary_ != nullptr ? RegisterTypeLibrary(*typeLibrary_, modulePath) : S_OK;
}

HRESULT ComModule::UnregisterServer(const std::string& modulePath) {
  const Replacements replacements{{"MODULE", modulePath}};
  for (size_t i = 0; i < entries_; ++i) {
    // Failures are ignored, so every entry is tried and the result is always S_OK.
    UpdateRegistryFromScript(map_[i].registryScript, replacements, false);
  }
  if (typeLibrary_ != nullptr) {
    UnregisterTypeLibrary(typeLibrary_->libid, typeLibrary_->major, typeLibrary_->minor);
  }
  return S_OK;
}

}  // namespace platform
