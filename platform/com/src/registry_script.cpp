/*
 * Turns a registration script into changes to the classes registry store. Tokenize splits the
 * text, and Parser builds a tree of ScriptKey entries from the HKCR root blocks, expanding %name%
 * markers from the replacements. Write or Remove then walks that tree against a RegistryStore. A
 * script that fails to tokenize or parse changes nothing. UpdateRegistryFromScript runs the whole
 * pass inside UpdateClassesRegistry, so the store is loaded, changed and saved under the file
 * lock, and is not saved when the script fails.
 */
#include "platform/registry_script.h"

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace {

enum class KeyFlag { kNone, kForceRemove, kNoRemove };

// One key of the script: its name after expansion, an optional default value, and its named values
// and nested keys in script order.
struct ScriptKey {
  KeyFlag flag = KeyFlag::kNone;
  std::string name;
  std::optional<std::string> defaultValue;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<ScriptKey> subkeys;
};

struct Token {
  std::string text;
  bool quoted = false;
  // Only unquoted tokens match keywords, so a quoted '{' or 'val' serves as an ordinary name.
  bool Is(const char* word) const { return !quoted && text == word; }
};

// Words split at white space; 'quoted texts' are one token, '' inside them is a quote.
std::optional<std::vector<Token>> Tokenize(const std::string& script) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < script.size()) {
    // The cast keeps bytes above 0x7f from reaching isspace as negative values, which it does not
    // accept.
    const unsigned char c = static_cast<unsigned char>(script[at]);
    if (std::isspace(c)) {
      ++at;
    } else if (c == '\'') {
      Token token{"", true};
      for (++at;; ++at) {
        // A quote that is never closed makes the whole script fail.
        if (at >= script.size()) {
          return std::nullopt;
        }
        if (script[at] == '\'') {
          // Example: 'it''s' gives the token it's.
          if (at + 1 < script.size() && script[at + 1] == '\'') {
            token.text += '\'';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        token.text += script[at];
      }
      tokens.push_back(token);
    } else {
      // An unquoted word runs to the next blank, so braces and "=" must stand apart from their
      // neighbours to be tokens of their own.
      const size_t end = script.find_first_of(" \t\r\n", at);
      tokens.push_back({script.substr(at, end - at), false});
      at = end == std::string::npos ? script.size() : end;
    }
  }
  return tokens;
}

// Recursive descent over the token list; at_ is the next token to read, and replacements_ is held
// by reference, so the map must outlive the parser.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const Replacements& replacements)
      : tokens_(std::move(tokens)), replacements_(replacements) {}

  // Every root block; only the classes root is known.
  std::optional<std::vector<ScriptKey>> Roots() {
    std::vector<ScriptKey> keys;
    while (at_ < tokens_.size()) {
      const Token& root = Next();
      if (!(root.Is("HKCR") || root.Is("HKEY_CLASSES_ROOT")) || !Expect("{") ||
          !Body(keys, nullptr)) {
        return std::nullopt;
      }
    }
    return keys;
  }

 private:
  // Unchecked; each caller first makes sure a token is left.
  const Token& Next() { return tokens_[at_++]; }
  bool More() const { return at_ < tokens_.size(); }
  bool Expect(const char* word) { return More() && Next().Is(word); }
  bool Peek(const char* word) const { return More() && tokens_[at_].Is(word); }

  // Entries up to the closing brace; values go to `owner` (none at the root).
  bool Body(std::vector<ScriptKey>& keys, ScriptKey* owner) {
    while (More()) {
      if (Peek("}")) {
        ++at_;
        return true;
      }
      if (Peek("val")) {
        ++at_;
        std::string name;
        std::optional<std::string> data;
        // Values are only allowed inside a key's braces, where owner is that key.
        if (owner == nullptr || !Name(name) || !Expect("=") || !(data = Data())) {
          return false;
        }
        owner->values.emplace_back(name, *data);
        continue;
      }
      ScriptKey key;
      if (!Key(key)) {
        return false;
      }
      keys.push_back(std::move(key));
    }
    // The tokens ran out before the closing brace.
    return false;
  }

  bool Key(ScriptKey& key) {
    if (Peek("ForceRemove") || Peek("NoRemove")) {
      // Next consumes the flag word, which is only there when one of the two Peek calls matched.
      key.flag = Next().text == "ForceRemove" ? KeyFlag::kForceRemove : KeyFlag::kNoRemove;
    }
    if (!Name(key.name)) {
      return false;
    }
    if (Peek("=")) {
      ++at_;
      key.defaultValue = Data();
      if (!key.defaultValue) {
        return false;
      }
    }
    if (Peek("{")) {
      ++at_;
      return Body(key.subkeys, &key);
    }
    return true;
  }

  bool Name(std::string& name) {
    if (!More()) {
      return false;
    }
    const Token& token = Next();
    // Unquoted punctuation cannot be a name, which catches a missing name as in "{ = s 'x' }".
    if (!token.quoted && (token.text == "{" || token.text == "}" || token.text == "=")) {
      return false;
    }
    const auto expanded = Expand(token.text);
    // A backslash would add a path level in Child, so names holding one, even after expansion, are
    // rejected along with empty ones.
    if (!expanded || expanded->empty() || expanded->find('\\') != std::string::npos) {
      return false;
    }
    name = *expanded;
    return true;
  }

  // "s 'text'": the only value type these scripts use.
  std::optional<std::string> Data() {
    if (!Expect("s") || !More() || !tokens_[at_].quoted) {
      return std::nullopt;
    }
    return Expand(Next().text);
  }

  std::optional<std::string> Expand(const std::string& text) const {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] != '%') {
        out += text[at];
        continue;
      }
      // Example with MODULE mapped to /lib/x.so: "%MODULE%" gives /lib/x.so, and "a%%b" gives a%b;
      // an unclosed % or an unknown name fails the whole text.
      const size_t end = text.find('%', at + 1);
      if (end == std::string::npos) {
        return std::nullopt;
      }
      const std::string name = text.substr(at + 1, end - at - 1);
      if (name.empty()) {
        out += '%';
      } else if (const auto found = replacements_.find(name); found != replacements_.end()) {
        out += found->second;
      } else {
        return std::nullopt;
      }
      at = end;
    }
    return out;
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  const Replacements& replacements_;
};

std::string Child(const std::string& parent, const std::string& name) {
  // Root keys have no parent, so "CLSID" at the root and "X" under it give "CLSID\X".
  return parent.empty() ? name : parent + "\\" + name;
}

bool Write(const ScriptKey& key, const std::string& parent, RegistryStore& store) {
  const std::string path = Child(parent, key.name);
  // ForceRemove clears the old tree first, so only what the script lists is left under the key.
  if (key.flag == KeyFlag::kForceRemove) {
    store.DeleteTree(path);
  }
  // An empty value name is the key's default value. The first failure stops the walk, leaving
  // earlier writes in the store.
  if (!store.CreateKey(path) ||
      (key.defaultValue && !store.SetValue(path, "", *key.defaultValue))) {
    return false;
  }
  for (const auto& [name, data] : key.values) {
    if (!store.SetValue(path, name, data)) {
      return false;
    }
  }
  for (const ScriptKey& subkey : key.subkeys) {
    if (!Write(subkey, path, store)) {
      return false;
    }
  }
  return true;
}

// A plain key goes once nothing of anyone else's is left under it.
void Remove(const ScriptKey& key, const std::string& parent, RegistryStore& store) {
  const std::string path = Child(parent, key.name);
  if (key.flag == KeyFlag::kForceRemove) {
    store.DeleteTree(path);
    return;
  }
  // Children go first, so the emptiness check below sees what they left behind.
  for (const ScriptKey& subkey : key.subkeys) {
    Remove(subkey, path, store);
  }
  // NoRemove keys stay, though plain subkeys under them are still removed.
  if (key.flag == KeyFlag::kNone && store.SubKeyNames(path).empty()) {
    store.DeleteTree(path);
  }
}

}  // namespace

HRESULT RunRegistryScript(const std::string& script, const Replacements& replacements,
                          bool registering, RegistryStore& store) {
  auto tokens = Tokenize(script);
  if (!tokens) {
    // Tokenizing and parsing finish before any store change, so a bad script leaves the store
    // untouched.
    return DISP_E_EXCEPTION;
  }
  Parser parser(std::move(*tokens), replacements);
  const auto keys = parser.Roots();
  if (!keys) {
    return DISP_E_EXCEPTION;
  }
  for (const ScriptKey& key : *keys) {
    // Removal ignores store results; only registering can fail here.
    if (!registering) {
      Remove(key, "", store);
    } else if (!Write(key, "", store)) {
      return E_ACCESSDENIED;
    }
  }
  return S_OK;
}

HRESULT UpdateRegistryFromScript(const std::string& script, const Replacements& replacements,
                                 bool registering) {
  HRESULT result = S_OK;
  const bool saved = UpdateClassesRegistry([&](RegistryStore& store) {
    result = RunRegistryScript(script, replacements, registering, store);
    return SUCCEEDED(result);
  });
  // A script error wins. Otherwise a failed lock, load or save becomes E_ACCESSDENIED, including a
  // load failure that kept the callback from running at all.
  return FAILED(result) ? result : (saved ? S_OK : E_ACCESSDENIED);
}

}  // namespace platform
