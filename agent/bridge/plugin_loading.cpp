/*
 * Handles InitDLL: maps the requested name to a module kind and file, reads that file once from
 * the agent folder and checks it against the verification list, then writes those same bytes under
 * a random name in the temp folder, loads that copy and answers with its token.
 * frame.ModuleReadBuffer holds the bytes between the check and the copy. Before anything is
 * written, MakeRoomForCopy caps the copies of the chosen kind. Each failure answers -1 with a
 * message and returns at once, so no later step runs.
 */
#include "agent/bridge/plugin_loading.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "agent/bridge/module_file.h"
#include "agent/bridge/module_records.h"
#include "agent/bridge/verification_list.h"
#include "agent/endpoint/response_writer.h"
#include "agent/log/log_writer.h"
#include "platform/file_helpers.h"
#include "platform/module_loader.h"
#include "platform/new_file.h"
#include "platform/text_conversion.h"
#include "platform/tick_counter.h"

namespace {

const char16_t kVerifyFailed[] = u"驗證 DLL 檔失敗";
const char16_t kCannotLoad[] = u"指定的 DLL 無法載入";

// The kind is stored in the new record; the file name is both the name looked up in the
// verification list and the file read from the agent folder.
struct ModuleChoice {
  int32_t kind;
  const char* fileName;
};

// Only the prefix counts, case-sensitively: DorVIKA, DorVIKA.dll and DorVIKAxyz are one module.
bool ChooseModule(const char* requested, ModuleChoice& choice) {
  // A missing command value is answered as an invalid name by the caller.
  if (requested == nullptr) {
    return false;
  }
  if (std::strncmp(requested, "Quillomat", 9) == 0) {
    choice = {kLoginModuleKind, "Quillomat.dll"};
    return true;
  }
  if (std::strncmp(requested, "DorVIKA", 7) == 0) {
    choice = {kCardModuleKind, "DorVIKA.dll"};
    return true;
  }
  return false;
}

// No folder gives no path, so that nothing is read from the root or the working folder instead.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return {};
  }
  // A trailing slash is not doubled: "/tmp/" and "/tmp" both give "/tmp/x.dll".
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The module file is read once: the bytes checked here are the bytes copied later, so the file
// cannot be swapped in between. False when the answer has been given.
bool ReadVerifiedModule(SSL* connection, BridgeHost& frame, const char* fileName,
                        ModuleFileBytes& bytes) {
  // The list is refreshed on every InitDLL. An empty AgentDirectory gives an empty path, which
  // ReadWholeFile refuses, so the load fails and the request is answered as a failed verification.
  if (!RefreshVerificationList(InFolder(frame.AgentDirectory, "Ostrabel.ini"),
                               frame.VerificationList, std::chrono::system_clock::now())) {
    LogError(frame, "載入 Ostrabel.ini 失敗");
    SendTextResponse(frame, connection, -1, kVerifyFailed);
    return false;
  }
  // choice.fileName is the canonical name from ChooseModule, so "DorVIKAxyz" is looked up as
  // "DorVIKA.dll"; the match is case-insensitive.
  const int index = FindVerificationEntry(frame.VerificationList, fileName);
  if (index == -1) {
    LogErrorValue(frame, "驗證 DLL 檔失敗，未知的 DLL 檔", fileName);
    SendTextResponse(frame, connection, -1, kVerifyFailed);
    return false;
  }
  // The size and the salted digest are checked on the bytes now in `bytes`, the same buffer
  // CopyModuleToTemp writes later.
  if (!ReadModuleFile(InFolder(frame.AgentDirectory, fileName), bytes) ||
      !VerifyModuleBytes(frame.VerificationList, index, bytes.data.get(), bytes.size)) {
    LogError(frame, "驗證 DLL 檔失敗，驗證值不符");
    SendTextResponse(frame, connection, -1, kVerifyFailed);
    return false;
  }
  LogMessage(frame, "驗證 DLL 檔成功");
  return true;
}

// Builds the record for the copy. When the copy path does not exist (for instance an empty
// TempDirectory gives an empty path), loadTick stays 0, copyOnDisk stays false and no load is
// tried; HandleInitDll reads loadTick 0 as failure.
std::unique_ptr<PluginModule> LoadCopy(BridgeHost& frame, int32_t kind,
                                       const std::string& copyName) {
  auto record = std::make_unique<PluginModule>();
  record->moduleKind = kind;
  const std::string copyPath = InFolder(frame.TempDirectory, copyName);
  record->copyPath = platform::AnsiToWide(copyPath);
  if (platform::PathExists(copyPath)) {
    record->copyOnDisk = true;
    std::string loaderError;
    record->moduleHandle = platform::LoadModule(copyPath, &loaderError);
    // loadTick is set whether or not the load succeeded, so a copy that fails to load still has a
    // token; lastUseTick is set only on success.
    record->loadTick = platform::GetTickCount();
    if (record->moduleHandle != nullptr) {
      record->lastUseTick = platform::GetTickCount();
    } else {
      // The copy still gets its token; the loader's reason is what tells why calls fail.
      LogErrorValue(frame, "dlopen", loaderError.c_str());
    }
  }
  return record;
}

// Starts the record's idle clock with the frame's current limit and sends the token. The token is
// loadTick read as a signed 32-bit number, matching FindModuleByToken: loadTick 3000000000 gives
// "-1294967296".
void AnswerToken(SSL* connection, BridgeHost& frame, PluginModule& record) {
  record.lastUseTick = platform::GetTickCount();
  record.idleMinutes = frame.ServiceWaitMinutes;
  LogNumber(frame, "設定服務等候時間(分鐘) :", frame.ServiceWaitMinutes);
  const std::string token = std::to_string(static_cast<int32_t>(record.loadTick));
  SendResponse(connection, token.c_str(), frame, 0);
}

}  // namespace

// A null connection returns with no answer and nothing loaded. Pair 0's value is the requested
// module name.
void HandleInitDll(SSL* connection, BridgeHost& frame, RequestFields& fields) {
  if (connection == nullptr) {
    return;
  }
  ModuleChoice choice{};
  if (!ChooseModule(fields.pairs[0].value.NarrowText(), choice)) {
    SendTextResponse(frame, connection, -1, u"無效的 DLL 檔名");
    return;
  }
  LogValue(frame, "即將載入 DLL 路徑", frame.AgentDirectory.c_str());
  LogValue(frame, "即將載入 DLL 檔名", choice.fileName);
  ModuleFileBytes& bytes = frame.ModuleReadBuffer;
  frame.ModuleReadTick = platform::GetTickCount();
  if (!ReadVerifiedModule(connection, frame, choice.fileName, bytes)) {
    return;
  }
  // With no random bytes the suffix is empty and copyName is just the prefix; that case is refused
  // at the copy step below, after MakeRoomForCopy.
  const std::string suffix = MakeCopySuffix();
  const std::string copyName = "OSTRABEL.dll-" + suffix;
  LogValue(frame, "即將載入 DLL TEMP 路徑", frame.TempDirectory.c_str());
  LogValue(frame, "即將載入 DLL TEMP 檔名", copyName.c_str());
  // May drop the least recently used copy of this kind that no call is inside; false only when
  // every copy of the kind is in a call.
  if (!MakeRoomForCopy(frame, choice.kind)) {
    LogError(frame, "DLL 副本已達上限且皆在執行中, 無法載入");
    SendTextResponse(frame, connection, -1, kCannotLoad);
    return;
  }
  if (suffix.empty() || !CopyModuleToTemp(frame, bytes.data.get(), bytes.size, copyName)) {
    SendTextResponse(frame, connection, -1, kCannotLoad);
    return;
  }
  // The record enters the table whatever LoadCopy found; the answer then depends on loadTick
  // alone.
  frame.PluginTable.push_back(LoadCopy(frame, choice.kind, copyName));
  PluginModule& record = *frame.PluginTable.back();
  if (record.loadTick != 0) {
    AnswerToken(connection, frame, record);
  } else {
    SendTextResponse(frame, connection, -1, kCannotLoad);
  }
}

// RAND_bytes returns 1 on success; any other result gives an empty string, which callers treat as
// no suffix. Each byte becomes two digits, high nibble first, so 16 bytes give 32 digits.
std::string RandomHex(int count) {
  if (count <= 0) {
    return {};
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(count));
  if (RAND_bytes(bytes.data(), count) != 1) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string MakeCopySuffix() {
  // One draw for the whole name, grouped 8-4-4-4-12.
  std::string suffix = RandomHex(16);
  if (!suffix.empty()) {
    // Dashes go in from the highest position down so each insertion leaves the earlier positions
    // in place: 32 digits become 8-4-4-4-12, 36 characters in all.
    for (const size_t dash : {size_t{20}, size_t{16}, size_t{12}, size_t{8}}) {
      suffix.insert(dash, 1, '-');
    }
  }
  return suffix;
}

bool CopyModuleToTemp(BridgeHost& frame, const uint8_t* data, size_t size,
                      const std::string& copyName) {
  // An empty folder, null data or zero size writes nothing.
  if (frame.TempDirectory.empty() || data == nullptr || size == 0) {
    return false;
  }
  return platform::WriteNewFile(InFolder(frame.TempDirectory, copyName), data, size);
}
