/*
 * Loads the signed list of permitted module files and checks module bytes against it.
 * LoadVerificationList reads the whole file, opens its blocks with the built-in public key and
 * parses the plain text into entries; RefreshVerificationList skips that work while the file's
 * path and stamp match the last settled load. FindVerificationEntry turns a file name into an
 * index, and the VerifyModule functions compare a file's size and the SHA-256 of the salt followed
 * by its bytes with that entry. ReadWholeFile, HexDecode and Sha256Digest reset their buffer
 * first.
 */
#include "agent/bridge/verification_list.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>
#include <string_view>

#include "agent/bridge/list_blocks.h"
#include "agent/bridge/list_text_parser.h"
#include "agent/resources/builtin_resources.h"
#include "platform/file_helpers.h"
#include "platform/hex_digit.h"
#include "platform/text_conversion.h"

namespace {

// The SHA-256 output size, and the required length of both each entry's digest and the salt.
constexpr int32_t kDigestLength = 32;

// The path without its last component: "/a/b//Ostrabel.ini" gives "/a/b", "/Ostrabel.ini" gives
// "/", a bare name gives "".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  std::string folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back();
  }
  return folder.empty() ? "/" : folder;
}

// Only A to Z are folded; bytes outside ASCII must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsValidIndex(const VerificationList& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.entries.size();
}

}  // namespace

bool LoadVerificationList(const std::string& listPath, VerificationList& list) {
  // Entries and stamp are dropped before reading, so a failed load leaves no entries and no stamp
  // that RefreshVerificationList could take as current. The directory is set even when the read
  // then fails.
  list.entries.clear();
  list.loadedStamp.reset();
  list.directory = platform::AnsiToWide(ParentFolder(listPath));
  ValueBuffer file;
  if (!ReadWholeFile(listPath, file)) {
    return false;
  }
  // Counted once the file is read, before its blocks are opened, so a file whose blocks are
  // rejected still counts.
  ++list.fileReads;
  std::vector<uint8_t> plain;
  if (OpenListBlocks(file.Chars(), BuiltinListPublicKey(), plain) != ListBlocksResult::kOpened) {
    return false;
  }
  list.entries = ParseListText({reinterpret_cast<const char*>(plain.data()), plain.size()});
  return true;
}

bool RefreshVerificationList(const std::string& listPath, VerificationList& list,
                             std::chrono::system_clock::time_point now) {
  // Taken before the read: a change during the read moves the stamp away from the one kept.
  const std::optional<FileStamp> stamp = StampOf(listPath);
  // All three must hold: a missing stamp (StampOf failed) always reloads, as does a different
  // path.
  if (stamp && list.loadedStamp == stamp && list.loadedPath == listPath) {
    return true;
  }
  if (!LoadVerificationList(listPath, list)) {
    return false;
  }
  // A stamp that has not settled by `now` is not kept, so the next call reads the file again; a
  // load whose stamp was missing is used but never kept.
  if (stamp && IsSettled(*stamp, now)) {
    list.loadedStamp = stamp;
    list.loadedPath = listPath;
  }
  return true;
}

int FindVerificationEntry(const VerificationList& list, const char* fileName) {
  if (fileName == nullptr) {
    return -1;
  }
  for (size_t i = 0; i < list.entries.size(); ++i) {
    // Each entry name is converted to ANSI for the comparison; with duplicate names the first
    // entry wins.
    if (EqualsIgnoringAsciiCase(platform::WideToAnsi(list.entries[i].name), fileName)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool VerifyModuleFile(const VerificationList& list, int index) {
  if (!IsValidIndex(list, index)) {
    return false;
  }
  const std::string folder = platform::WideToAnsi(list.directory);
  const std::string name = platform::WideToAnsi(list.entries[static_cast<size_t>(index)].name);
  // A list file given as a bare name has an empty directory, so the module name is read as it
  // stands, relative to the working folder.
  const std::string path = folder.empty() ? name : platform::NormalizePath(folder + "/" + name);
  ValueBuffer bytes;
  // The ValueBuffer overload refuses an empty read before any digest is taken.
  return ReadWholeFile(path, bytes) && VerifyModuleBytes(list, index, bytes);
}

bool VerifyModuleBytes(const VerificationList& list, int index, const ValueBuffer& bytes) {
  return bytes.length() > 0 &&
         VerifyModuleBytes(list, index, bytes.data(), static_cast<size_t>(bytes.length()));
}

bool VerifyModuleBytes(const VerificationList& list, int index, const uint8_t* data, size_t size) {
  if (!IsValidIndex(list, index) || data == nullptr) {
    return false;
  }
  const VerificationEntry& entry = list.entries[static_cast<size_t>(index)];
  // Without the salt every digest would be one anybody can compute; refuse rather than accept.
  if (size == 0 || entry.size <= 0 || size != static_cast<size_t>(entry.size) ||
      entry.digest.length() != kDigestLength || list.VerificationSalt.length() != kDigestLength) {
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // The 32-byte salt is hashed first, then the data; any failed step stops the chain and leaves
  // hashed false.
  const bool hashed = context != nullptr &&
                      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                      EVP_DigestUpdate(context, list.VerificationSalt.data(), kDigestLength) == 1 &&
                      EVP_DigestUpdate(context, data, size) == 1 &&
                      EVP_DigestFinal_ex(context, digest, &digestLength) == 1;
  // Runs whether or not creation succeeded; EVP_MD_CTX_free accepts null.
  EVP_MD_CTX_free(context);
  return hashed && digestLength == kDigestLength &&
         std::memcmp(digest, entry.digest.data(), kDigestLength) == 0;
}

bool ReadWholeFile(const std::string& path, ValueBuffer& buffer) {
  // Reset first so that every failure leaves the buffer empty.
  buffer.Reset();
  if (path.empty()) {
    return false;
  }
  const auto content = platform::ReadFileBytes(path);
  // ValueBuffer holds at most INT32_MAX - 2 bytes; AppendBytes refuses more.
  if (!content || content->empty() ||
      content->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  return buffer.AppendBytes(content->data(), static_cast<int32_t>(content->size()));
}

// Empty, odd-length or non-hex text gives false and an empty buffer; "1020" gives the bytes 0x10
// and 0x20.
bool HexDecode(ValueBuffer& buffer, const char* text) {
  buffer.Reset();
  const size_t length = text == nullptr ? 0 : std::strlen(text);
  if (length == 0 || length % 2 != 0 ||
      length / 2 > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  std::vector<uint8_t> bytes(length / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = platform::HexDigitValue(text[2 * i]);
    const int low = platform::HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return buffer.AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void Sha256Digest(ValueBuffer& buffer, const void* data, size_t length) {
  buffer.Reset();
  // A non-null pointer for zero-length input, so a null `data` with length 0 still hashes the
  // empty input.
  static const uint8_t kNothing = 0;
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // On a failure the buffer stays empty, which no check accepts.
  if (EVP_Digest(length == 0 ? &kNothing : data, length, digest, &digestLength, EVP_sha256(),
                 nullptr) == 1) {
    buffer.AppendBytes(digest, static_cast<int32_t>(digestLength));
  }
}
