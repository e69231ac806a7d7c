/*
 * Reports on the module list beside the program in three steps. It first checks that the list can
 * be read, then that it opens with the given salt. Last, for each entry, it checks whether its
 * file is installed and verifies.
 */
#include "agent/diagnose/module_list_check.h"

#include <sys/stat.h>

#include "agent/bridge/verification_list.h"
#include "platform/regular_file.h"
#include "platform/text_conversion.h"

namespace {

std::string SizeOf(const std::string& path) {
  struct stat info {};
  // The size is only for the message; a failed stat gives "unknown size".
  return stat(path.c_str(), &info) == 0 ? std::to_string(info.st_size) + " bytes" : "unknown size";
}

}  // namespace

void CheckModuleList(DiagnosisReport& report, const std::string& agentFolder,
                     const ValueBuffer& salt) {
  const std::string listPath = agentFolder + "Ostrabel.ini";
  // One byte is enough to tell a missing or empty file from one that is there, so a list that
  // fails later is reported as not opening rather than as missing.
  const auto start = platform::ReadRegularFilePrefix(listPath, 1);
  if (!start || start->empty()) {
    report.Fix("the module list " + listPath +
               " is missing, empty or unreadable, so no module can be loaded: reinstall the "
               "package");
    return;
  }
  VerificationList list;
  // The salt is set before loading, as LoadVerificationList receives the list that holds it.
  list.VerificationSalt = salt;
  if (!LoadVerificationList(listPath, list)) {
    report.Fix("the module list " + listPath +
               " does not open with the key built into this program (damaged, or signed for "
               "another build): reinstall the package");
    return;
  }
  std::string names;
  for (const VerificationEntry& entry : list.entries) {
    names += (names.empty() ? "" : ", ") + platform::WideToAnsi(entry.name);
  }
  report.Ok("the module list " + listPath + " opens with the built-in key and vouches for " +
            std::to_string(list.entries.size()) + " module(s)" +
            (names.empty() ? "" : ": " + names));
  for (size_t index = 0; index < list.entries.size(); ++index) {
    const VerificationEntry& entry = list.entries[index];
    const std::string file = agentFolder + platform::WideToAnsi(entry.name);
    struct stat info {};
    // stat comes first, so an absent file is told apart from one that is present but fails
    // VerifyModuleFile.
    if (stat(file.c_str(), &info) != 0) {
      report.Fix(file +
                 " is listed but not installed: pages that ask for it are refused; "
                 "install it, or ignore this if no page needs it");
    } else if (VerifyModuleFile(list, static_cast<int>(index))) {
      report.Ok(file + " matches the list");
    } else {
      report.Fix(file + " does not match the list (" + SizeOf(file) + ", listed " +
                 std::to_string(entry.size) +
                 " bytes, or other content): it is refused; reinstall the package");
    }
  }
}
