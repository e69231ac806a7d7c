// The built module as a COM host sees it: loaded by path for its server entry points, registered
// in a private user's class registry, objects made by ProgID and called by name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com_create.h"
#include "platform/scratch_folder.h"
#include "support/temp_home.h"

namespace com_test {

// An interface reference released at the end of its scope.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  void** out() { return reinterpret_cast<void**>(slot()); }
  T** slot() {
    Reset();
    return &pointer_;
  }
  void Reset() {
    if (pointer_ != nullptr) {
      pointer_->Release();
      pointer_ = nullptr;
    }
  }

 private:
  T* pointer_ = nullptr;
};

// The outcome of a call by name: its HRESULT and, when the result was a text, the text (UTF-8).
struct CallResult {
  HRESULT result;
  std::string text;
};

// GetIDsOfNames for `name`, then Invoke as a method with the texts as BSTR arguments.
CallResult CallByName(IDispatch* object, const std::u16string& name,
                      const std::vector<std::u16string>& arguments);

// Each test has a private HOME with no XDG_DATA_HOME, so the registry file is the default one
// under it, and the module loaded by path.
class ComServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HRESULT Register() const { return register_(); }
  HRESULT Unregister() const { return unregister_(); }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    return getClassObject_(clsid, iid, object);
  }
  // The module's real path, as the registry should name it.
  static std::string ModulePath();

  testing_support::TempHome home_;
  platform_test::ScopedEnvironment data_{"XDG_DATA_HOME", nullptr};
  void* module_ = nullptr;

 private:
  DllRegisterServerFunction register_ = nullptr;
  DllRegisterServerFunction unregister_ = nullptr;
  DllCanUnloadNowFunction canUnloadNow_ = nullptr;
  DllGetClassObjectFunction getClassObject_ = nullptr;
};

}  // namespace com_test
