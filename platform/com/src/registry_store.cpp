/*
 * Keeps the classes registry as an in-memory map of key paths to named string values, stored as a
 * line-based text file: a header line, then each key as a "[path]" line followed by its values.
 * Key paths use backslashes between levels, and the tree operations compare them with ASCII case
 * folding. UpdateClassesRegistry is the read-modify-write path: it takes an exclusive flock on a
 * sibling lock file, loads, lets the caller change the store, and saves only when that succeeds.
 * ReadClassesRegistry loads without the lock.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace platform {

namespace {

constexpr char kHeader[] = "OSTRABEL-CLASSES 1";

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Escapes backslash, quote and newline so that a text fits on one line; Unquote reverses this.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A quoted text from `at` in `line`; `at` ends after the closing quote.
std::optional<std::string> Unquote(const std::string& line, size_t& at) {
  if (at >= line.size() || line[at] != '"') {
    return std::nullopt;
  }
  std::string out;
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c == '\\') {
      if (++at == line.size()) {
        return std::nullopt;
      }
      c = line[at] == 'n' ? '\n' : line[at];
    }
    out += c;
  }
  return std::nullopt;
}

// `name=value` or `@=value`, into `values`.
bool ParseValueLine(const std::string& line, RegistryStore::Values& values) {
  size_t at = 0;
  std::string name;
  // The default value is written as a bare @, so a value actually named "@" is written quoted and
  // stays apart from it.
  if (line.starts_with("@=")) {
    at = 1;
  } else {
    const auto quoted = Unquote(line, at);
    if (!quoted) {
      return false;
    }
    name = *quoted;
  }
  if (at >= line.size() || line[at] != '=') {
    return false;
  }
  ++at;
  const auto data = Unquote(line, at);
  // Nothing may follow the closing quote of the data.
  if (!data || at != line.size()) {
    return false;
  }
  values[name] = *data;
  return true;
}

bool ValidKeyPath(const std::string& key) {
  // A newline would break the "[path]" line of the file, and leading, trailing or doubled
  // backslashes would make an empty level.
  if (key.empty() || key.find('\n') != std::string::npos) {
    return false;
  }
  return key.front() != '\\' && key.back() != '\\' && key.find("\\\\") == std::string::npos;
}

}  // namespace

// Compares byte by byte with A-Z folded to a-z; when one text is a prefix of the other, the
// shorter sorts first. Example: "abc" sorts before "ABD" since c < d.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
  }
  return a.size() < b.size();
}

std::string ClassesRegistryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  // Relative values are ignored. Without a usable HOME the path is empty, which callers treat as
  // failure.
  if (data != nullptr && data[0] == '/') {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  return folder + "/ostrabel-com/classes.reg";
}

bool RegistryStore::Load(const std::string& path) {
  keys_.clear();
  std::ifstream file(path);
  if (!file) {
    // A missing file is an empty registry, not an error; any other open failure is an error.
    return access(path.c_str(), F_OK) != 0 && errno == ENOENT;
  }
  std::string line;
  if (!std::getline(file, line) || line != kHeader) {
    return false;
  }
  Key* current = nullptr;
  while (std::getline(file, line)) {
    // Value lines start with a quote or @, so a bracketed line is always a key.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string keyPath = line.substr(1, line.size() - 2);
      // CreateKey also adds the ancestors, so a file that lists only deep keys still loads into a
      // full tree.
      if (!CreateKey(keyPath)) {
        keys_.clear();
        return false;
      }
      current = &keys_.find(keyPath)->second;
    } else if (current == nullptr || !ParseValueLine(line, current->values)) {
      keys_.clear();
      return false;
    }
  }
  return true;
}

bool RegistryStore::Save(const std::string& path) const {
  std::ostringstream text;
  text << kHeader << '\n';
  for (const auto& [ignored, key] : keys_) {
    // Keys are written even without values so that empty keys survive a reload.
    text << '[' << key.path << "]\n";
    for (const auto& [name, data] : key.values) {
      text << (name.empty() ? "@" : Quote(name)) << '=' << Quote(data) << '\n';
    }
  }
  return ReplaceFileContent(path, text.str());
}

bool RegistryStore::KeyExists(const std::string& key) const {
  return keys_.contains(key);
}

bool RegistryStore::CreateKey(const std::string& key) {
  if (!ValidKeyPath(key)) {
    return false;
  }
  // Example: "A\B\C" adds "A" and "A\B" before "A\B\C"; try_emplace leaves existing entries and
  // their values as they are.
  for (size_t slash = key.find('\\'); slash != std::string::npos;
       slash = key.find('\\', slash + 1)) {
    const std::string parent = key.substr(0, slash);
    keys_.try_emplace(parent, Key{parent, {}});
  }
  keys_.try_emplace(key, Key{key, {}});
  return true;
}

void RegistryStore::DeleteTree(const std::string& key) {
  const std::string prefix = key + "\\";
  const NoCaseLess less;
  for (auto it = keys_.begin(); it != keys_.end();) {
    const std::string& path = it->first;
    // Matches the key itself and everything below it, ignoring case, but not a sibling that merely
    // shares its start: deleting "A\B" removes "a\b" and "A\B\C" but not "A\BC".
    const bool under = path.size() > prefix.size() &&
                       !less(path.substr(0, prefix.size()), prefix) &&
                       !less(prefix, path.substr(0, prefix.size()));
    // erase returns the following element, so the walk goes on without an invalid iterator.
    it = (under || (!less(path, key) && !less(key, path))) ? keys_.erase(it) : std::next(it);
  }
}

std::vector<std::string> RegistryStore::SubKeyNames(const std::string& key) const {
  // An empty key lists the top-level keys.
  const std::string prefix = key.empty() ? "" : key + "\\";
  const NoCaseLess less;
  std::vector<std::string> names;
  for (const auto& [path, entry] : keys_) {
    if (path.size() <= prefix.size()) {
      continue;
    }
    const std::string head = path.substr(0, prefix.size());
    // Only direct children count: for "A" with "A\B" and "A\B\C" the result is just "B". The name
    // is taken from the stored path.
    const std::string rest = entry.path.substr(prefix.size());
    if (!less(head, prefix) && !less(prefix, head) && rest.find('\\') == std::string::npos) {
      names.push_back(rest);
    }
  }
  return names;
}

bool RegistryStore::SetValue(const std::string& key, const std::string& name,
                             const std::string& data) {
  if (!CreateKey(key)) {
    return false;
  }
  // CreateKey succeeded, so the entry exists.
  keys_.find(key)->second.values[name] = data;
  return true;
}

std::optional<std::string> RegistryStore::Value(const std::string& key,
                                                const std::string& name) const {
  const auto entry = keys_.find(key);
  if (entry == keys_.end()) {
    return std::nullopt;
  }
  const auto value = entry->second.values.find(name);
  if (value == entry->second.values.end()) {
    return std::nullopt;
  }
  return value->second;
}

std::vector<RegistryStore::Key> RegistryStore::Keys() const {
  std::vector<Key> all;
  for (const auto& [ignored, key] : keys_) {
    all.push_back(key);
  }
  return all;
}

bool UpdateClassesRegistry(const std::function<bool(RegistryStore&)>& change) {
  const std::string path = ClassesRegistryPath();
  if (path.empty() || !MakeParentFolders(path)) {
    return false;
  }
  const std::string lockPath = path + ".lock";
  // A lock on the data file itself would stay with the old inode once ReplaceFileContent renames a
  // new file over it, so a separate lock file is used.
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    return false;
  }
  bool done = false;
  // Short-circuit order: a failed load skips the change, and a false change skips the save, so
  // nothing is written.
  if (flock(lock, LOCK_EX) == 0) {
    RegistryStore store;
    done = store.Load(path) && change(store) && store.Save(path);
  }
  // Closing the descriptor releases the flock.
  close(lock);
  return done;
}

RegistryStore ReadClassesRegistry() {
  RegistryStore store;
  // A failed load leaves the store empty, since Load clears it on every failure path.
  store.Load(ClassesRegistryPath());
  return store;
}

}  // namespace platform
