/*
 * Builds the setup of the running program and runs every check into one report, which is written
 * out only at the end. The checks run in a fixed order: ports, browser trust (skipped when HOME is
 * not a folder), card library, then the module list.
 */
#include "agent/diagnose/diagnosis.h"

#include <signal.h>

#include <cstdlib>

#include "agent/bridge/verification_list.h"
#include "agent/diagnose/browser_trust_check.h"
#include "agent/diagnose/card_library_check.h"
#include "agent/diagnose/diagnosis_report.h"
#include "agent/diagnose/endpoint_check.h"
#include "agent/diagnose/module_list_check.h"
#include "agent/resources/builtin_resources.h"
#include "agent/trust/import_tool.h"
#include "loginmodule/cryptoki_functions.h"
#include "platform/file_helpers.h"
#include "platform/program_path.h"

DiagnosisSetup ThisProgramsSetup() {
  // An unset HOME becomes an empty string, which RunDiagnosis reports instead of searching for
  // profiles.
  const char* home = std::getenv("HOME");
  return {{64001, 64002, 64003},
          platform::ProgramFolder(),
          AgentDataFolder(),
          home != nullptr ? home : "",
          kCryptokiLibraryName};
}

int RunDiagnosis(std::ostream& out, const DiagnosisSetup& setup) {
  // A port whose holder closes at once must not end the report.
  signal(SIGPIPE, SIG_IGN);
  DiagnosisReport report;
  CheckEndpoints(report, setup.ports, FindImportTool(setup.dataFolder).certificatePath);
  if (setup.home.empty() || !platform::IsDirectory(setup.home)) {
    report.Fix(
        "HOME is not set to a folder, so no browser profile can be found: log in as a "
        "desktop user");
  } else {
    CheckBrowserTrust(report, setup.home, setup.dataFolder);
  }
  CheckCardLibrary(report, setup.cardLibrary);
  ValueBuffer salt;
  const auto certificate = FindBinaryResource(kLocalhostResourceType, kServerCertificateResource);
  // The digest is written into `salt` before CheckModuleList, which needs it to open the list.
  Sha256Digest(salt, certificate.data(), certificate.size());
  CheckModuleList(report, setup.agentFolder, salt);

  for (const std::string& line : report.Lines()) {
    out << line << '\n';
  }
  out.flush();
  // A single report.Fix line from any check makes the exit status 1.
  return report.AllOk() ? 0 : 1;
}
