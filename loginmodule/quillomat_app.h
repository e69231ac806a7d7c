// The module's application object: it starts the server module with the object map and the type
// library when the module is loaded, and ends it when the module is unloaded.
#pragma once

#include "platform/com_types.h"

class CQuillomatApp {
 public:
  bool InitInstance();
  int ExitInstance();
};

// Whether the application layer lets the module go; nothing of it stays alive here, so only the
// server module's count decides.
HRESULT AfxDllCanUnloadNow();
