// The registry scripts that in-process servers carry for their self-registration: keys under
// HKCR with default values ("Name = s 'text'"), named values ("val Name = s 'text'"), nested
// keys in braces, and the flags ForceRemove (replace the key whole on registration, remove it
// whole on removal) and NoRemove (never removed; only what lies under it is). %NAME% stands for
// a replacement; %% is a percent sign.
#pragma once

#include <map>
#include <string>

#include "platform/com_types.h"
#include "platform/registry_store.h"

namespace platform {

constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
// A script that does not parse, or names a replacement it was not given.
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);

using Replacements = std::map<std::string, std::string>;

// Applies the script to `store`: writes its entries when `registering`, removes them otherwise.
// Nothing is changed when the script fails to parse.
HRESULT RunRegistryScript(const std::string& script, const Replacements& replacements,
                          bool registering, RegistryStore& store);

// The same on the user's registry file, as one locked update.
HRESULT UpdateRegistryFromScript(const std::string& script, const Replacements& replacements,
                                 bool registering);

}  // namespace platform
