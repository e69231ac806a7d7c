// The module's entry points as an in-process server, and its application object, which lives
// from loading to unloading.
#include "loginmodule/quillomat_app.h"
#include "loginmodule/quillomat_module.h"
#include "platform/com_interfaces.h"
#include "platform/module_loader.h"
#include "platform/module_state.h"
#include "platform/winapi.h"

#define QUILLOMAT_EXPORT __attribute__((visibility("default")))

extern "C" {
QUILLOMAT_EXPORT HRESULT WINAPI DllRegisterServer();
QUILLOMAT_EXPORT HRESULT WINAPI DllUnregisterServer();
QUILLOMAT_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
QUILLOMAT_EXPORT HRESULT WINAPI DllCanUnloadNow();
}

namespace {

// Constructed when the module is loaded, destroyed when it is unloaded.
struct Application {
  Application() { theApp.InitInstance(); }
  ~Application() { theApp.ExitInstance(); }
  CQuillomatApp theApp;
};
const Application application;

// The registry names the module by the path it was loaded from.
std::string ThisModulePath() {
  return platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
}

}  // namespace

HRESULT WINAPI DllRegisterServer() {
  return QuillomatModule().RegisterServer(ThisModulePath());
}

HRESULT WINAPI DllUnregisterServer() {
  return QuillomatModule().UnregisterServer(ThisModulePath());
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return QuillomatModule().GetClassObject(clsid, iid, object);
}

HRESULT WINAPI DllCanUnloadNow() {
  const platform::ModuleStateScope state;
  return (AfxDllCanUnloadNow() == S_OK && QuillomatModule().GetLockCount() == 0) ? S_OK : S_FALSE;
}
