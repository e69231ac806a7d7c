// The per-user class registry (HKEY_CLASSES_ROOT): keys named by paths with "\" between names,
// each with an optional default value and named text values. Names compare without regard to
// ASCII case and keep the case they were created with. The whole registry is one text file,
// replaced by rename on every save, so a reader never sees half a write.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// $XDG_DATA_HOME (default ~/.local/share) + "/ostrabel-com/classes.reg"; empty without a home.
std::string ClassesRegistryPath();

class RegistryStore {
 public:
  // The default value of a key has the empty name.
  using Values = std::map<std::string, std::string, NoCaseLess>;
  struct Key {
    std::string path;
    Values values;
  };

  // Reads `path`; a missing file is an empty registry. False (and empty) when the file cannot be
  // read or is not in the store's format.
  bool Load(const std::string& path);
  // Writes a temporary file beside `path` (folders made 0700), then renames it over `path`.
  bool Save(const std::string& path) const;

  bool KeyExists(const std::string& key) const;
  // Creates the key and its missing parents. False for an empty name part or a line break.
  bool CreateKey(const std::string& key);
  // Removes the key with all its subkeys and values; nothing happens for a missing key.
  void DeleteTree(const std::string& key);
  // Names (not paths) of the direct subkeys, in name order.
  std::vector<std::string> SubKeyNames(const std::string& key) const;
  // Sets a value, creating the key. False where CreateKey fails.
  bool SetValue(const std::string& key, const std::string& name, const std::string& data);
  std::optional<std::string> Value(const std::string& key, const std::string& name = "") const;
  // Every key in path order.
  std::vector<Key> Keys() const;

 private:
  std::map<std::string, Key, NoCaseLess> keys_;
};

// Loads the user's registry, runs `change` and saves when it returns true, all under an exclusive
// lock on a file beside the registry so that processes do not lose each other's changes. False
// when the registry cannot be read or written, or `change` returned false.
bool UpdateClassesRegistry(const std::function<bool(RegistryStore&)>& change);
// The user's registry as it is now (empty when there is none or it cannot be read).
RegistryStore ReadClassesRegistry();

}  // namespace platform
