/*
 * Starts and ends the server module with this module's object map and type library, in the order
 * InitInstance then ExitInstance that the application object in com_exports keeps.
 */
#include "loginmodule/quillomat_app.h"

#include "loginmodule/challenge.h"
#include "loginmodule/quillomat_ids.h"
#include "loginmodule/quillomat_module.h"
#include "loginmodule/quillomat_resources.h"
#include "loginmodule/quillomat_type_library.h"

namespace {

// GetClassObject and RegisterServer walk this array; its one entry is the class Challenge.
const platform::ObjectMapEntry kObjectMap[] = {
    {&CLSID_Challenge, kChallengeRegistryScript, &CChallenge::CreateInstance},
};

}  // namespace

bool CQuillomatApp::InitInstance() {
  QuillomatModule().Init(kObjectMap, std::size(kObjectMap), &QuillomatTypeLibrary());
  return true;
}

int CQuillomatApp::ExitInstance() {
  QuillomatModule().Term();
  return 0;
}

HRESULT AfxDllCanUnloadNow() {
  return S_OK;
}
