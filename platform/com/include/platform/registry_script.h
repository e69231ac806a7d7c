// The registry scripts that in-process servers carry for their self-registration: keys under
// HKCR with default values ("Name = s 'text'"), named values ("val Name = s 'text'"), nested
// keys in braces, and the flags ForceRemove (replace the key whole on registration, remove it
// whole on removal) and NoRemove (never removed; only what lies under it is). %NAME% stands for
// a replacement; %% is a percent sign.
#pragma once

#include <map>
#include <string>

#include "platform/com_interfaces.h"
#include "platform/registry_store.h"

namespace platform {

using Replacements = std::map<std::string, std::string>;

// Applies the script to `store`: writes its entries when `registering`, removes them otherwise.
// DISP_E_EXCEPTION, with nothing changed, for a script that does not parse or names a
// replacement it was not given; E_ACCESSDENIED when a key cannot be made (the store may then be
// half written, so the file update below saves nothing).
HRESULT RunRegistryScript(const std::string& script, const Replacements& replacements,
                          bool registering, RegistryStore& store);

// The same on the user's registry file, as one locked update.
HRESULT UpdateRegistryFromScript(const std::string& script, const Replacements& replacements,
                                 bool registering);

}  // namespace platform
