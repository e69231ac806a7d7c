// The module state switch of an exported entry point. Here every module finds its own resources,
// so there is nothing to switch; the scope marks where the entry points hold their own state.
#pragma once

namespace platform {

class ModuleStateScope {
 public:
  // User-provided, so that a scope object declared only for its lifetime counts as used.
  ModuleStateScope() {}   // NOLINT(modernize-use-equals-default)
  ~ModuleStateScope() {}  // NOLINT(modernize-use-equals-default)
  ModuleStateScope(const ModuleStateScope&) = delete;
  ModuleStateScope& operator=(const ModuleStateScope&) = delete;
};

}  // namespace platform
