/*
 * Loads the PKCS#11 card library as the login module does, and reports where it came from, whether
 * it starts, and what each reader and card shows. CheckCardLibrary loads the module, resolves the
 * function table, calls C_Initialize and hands over to ReportSlots, then finalises and unloads.
 * ReportSlots looks up C_GetSlotInfo and C_GetTokenInfo by name in the module and lists the slots.
 * It passes each card's token description to ReportToken, which picks one line from the flags.
 */
#include "agent/diagnose/card_library_check.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "loginmodule/cryptoki.h"
#include "loginmodule/cryptoki_functions.h"
#include "platform/module_loader.h"
#include "platform/program_path.h"

namespace {

// The parts of the PKCS#11 slot and token descriptions that are shown; the layout is the
// platform's PKCS#11 ABI, as in the login module's own declarations.
struct CkVersion {
  CK_BYTE major;
  CK_BYTE minor;
};

struct CkSlotInfo {
  CK_UTF8CHAR slotDescription[64];
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CkVersion hardwareVersion;
  CkVersion firmwareVersion;
};

struct CkTokenInfo {
  CK_UTF8CHAR label[32];
  CK_UTF8CHAR manufacturerID[32];
  CK_UTF8CHAR model[16];
  CK_UTF8CHAR serialNumber[16];
  CK_FLAGS flags;
  CK_ULONG counts[10];  // session, PIN length and memory counts
  CkVersion hardwareVersion;
  CkVersion firmwareVersion;
  CK_UTF8CHAR utcTime[16];
};

// Flag bits as PKCS#11 defines them: the first is tested in CkSlotInfo::flags, the rest in
// CkTokenInfo::flags.
constexpr CK_FLAGS kTokenPresent = 0x00000001UL;
constexpr CK_FLAGS kTokenInitialized = 0x00000400UL;
constexpr CK_FLAGS kUserPinCountLow = 0x00010000UL;
constexpr CK_FLAGS kUserPinFinalTry = 0x00020000UL;
constexpr CK_FLAGS kUserPinLocked = 0x00040000UL;

using GetSlotInfo = CK_RV (*)(CK_SLOT_ID, CkSlotInfo*);
using GetTokenInfo = CK_RV (*)(CK_SLOT_ID, CkTokenInfo*);

// PKCS#11 pads its texts with blanks and does not end them.
template <size_t N>
std::string Text(const CK_UTF8CHAR (&field)[N]) {
  // The field has no terminating zero, so the view takes all N bytes and only trailing blanks are
  // cut. A label "Card A" padded to 32 gives "Card A"; a field of only blanks gives an empty
  // string, since npos has no end to add one to.
  std::string_view text(reinterpret_cast<const char*>(field), N);
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string Hex(CK_RV rv) {
  char text[32];
  // CK_RV is an unsigned long, matching %lX; 0x30 becomes "0x00000030".
  std::snprintf(text, sizeof text, "0x%08lX", rv);
  return text;
}

void ReportToken(DiagnosisReport& report, const std::string& slot, const CkTokenInfo& token) {
  const std::string described = slot + ": card \"" + Text(token.label) + "\" (" +
                                Text(token.manufacturerID) + " " + Text(token.model) + ", serial " +
                                Text(token.serialNumber) + ")";
  // The order picks one line per card: a blank card first, then a locked PIN, then the warnings;
  // when both warning bits are set, the final-try text is the one shown.
  if (!(token.flags & kTokenInitialized)) {
    report.Ok(slot + ": a blank card (not initialised)");
  } else if (token.flags & kUserPinLocked) {
    report.Fix(described + ": its PIN is locked; have it unlocked by whoever issued the card");
  } else if (token.flags & (kUserPinFinalTry | kUserPinCountLow)) {
    report.Fix(
        described + ": wrong PINs were entered; " +
        ((token.flags & kUserPinFinalTry) ? "one more wrong PIN locks it" : "few tries are left") +
        ", so enter the PIN with care");
  } else {
    report.Ok(described);
  }
}

void ReportSlots(DiagnosisReport& report, void* module, const CryptokiFunctions& functions) {
  // Looked up by name in the module; either may be null, and the slot loop copes with both.
  const auto slotInfo =
      reinterpret_cast<GetSlotInfo>(platform::FindExport(module, "C_GetSlotInfo"));
  const auto tokenInfo =
      reinterpret_cast<GetTokenInfo>(platform::FindExport(module, "C_GetTokenInfo"));
  CK_ULONG count = 0;
  // Two calls: the first gives the number of slots, the second fills them, and the list is cut to
  // the count the second returns. With no slots the second call is skipped and the empty list is
  // reported as no reader.
  CK_RV rv = functions.C_GetSlotList(0, nullptr, &count);
  std::vector<CK_SLOT_ID> slots(count);
  if (rv == CKR_OK && count > 0) {
    rv = functions.C_GetSlotList(0, slots.data(), &count);
    slots.resize(count);
  }
  if (rv != CKR_OK) {
    report.Fix("the card library cannot list its readers (C_GetSlotList " + Hex(rv) +
               "): check that the reader is connected and pcscd runs");
    return;
  }
  if (slots.empty()) {
    report.Fix(
        "the card library sees no card reader: connect the reader and check that pcscd "
        "runs (systemctl status pcscd)");
    return;
  }
  bool anyCard = false;
  for (const CK_SLOT_ID id : slots) {
    // Zeroed, so that when C_GetSlotInfo fails its flags read 0 and the slot counts as having no
    // card.
    CkSlotInfo info{};
    std::string slot = "slot " + std::to_string(id);
    if (slotInfo != nullptr && slotInfo(id, &info) == CKR_OK) {
      slot += " \"" + Text(info.slotDescription) + "\"";
    }
    CkTokenInfo token{};
    // Without C_GetSlotInfo presence cannot be read, so C_GetTokenInfo is tried on every slot and
    // its result decides.
    const bool present = slotInfo == nullptr || (info.flags & kTokenPresent) != 0;
    if (present && tokenInfo != nullptr && tokenInfo(id, &token) == CKR_OK) {
      anyCard = true;
      ReportToken(report, slot, token);
    } else {
      report.Ok(slot + ": no card");
    }
  }
  // One line for the lot when readers exist but none gave a token description.
  if (!anyCard) {
    report.Fix("no card in any reader: insert the card");
  }
}

}  // namespace

void CheckCardLibrary(DiagnosisReport& report, const std::string& library) {
  std::string error;
  void* module = platform::LoadModule(library, &error);
  if (module == nullptr) {
    report.Fix("the card library " + library + " is not beside the program (" +
               platform::ProgramFolder() + ") nor on the library search path (" + error +
               "): install the card maker's PKCS#11 library there under that name");
    return;
  }
  CryptokiFunctions functions;
  const bool complete = ResolveCryptokiFunctions(module, functions);
  // Only a complete table gives a C_Initialize pointer whose module path can be asked; otherwise
  // the name as given is shown.
  const std::string where =
      complete ? platform::ModulePathOf(reinterpret_cast<const void*>(functions.C_Initialize))
               : library;
  if (!complete) {
    report.Fix("the card library " + where +
               " lacks PKCS#11 functions the login module calls: it is not a PKCS#11 library; "
               "install the card maker's library in its place");
    platform::FreeModule(module);
    return;
  }
  report.Ok("card library: " + where);
  const CK_RV rv = functions.C_Initialize(nullptr);
  // A library already started in this process counts as started. C_Finalize runs only after a
  // C_Initialize that did not fail, and the module is freed on every path past loading.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    report.Fix("the card library " + where + " fails to start (C_Initialize " + Hex(rv) +
               "): check its configuration and that pcscd runs");
  } else {
    ReportSlots(report, module, functions);
    functions.C_Finalize(nullptr);
  }
  platform::FreeModule(module);
}
