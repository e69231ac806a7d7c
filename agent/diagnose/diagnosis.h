// DorvikaOstrabel --diagnose: what works and what to do about what does not, read without
// disturbing a running agent (no lock taken, nothing imported, no module copied).
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct DiagnosisSetup {
  std::vector<int> ports;   // the agent's ports, in the order it tries them
  std::string agentFolder;  // the program's folder, ending in "/"
  std::string dataFolder;   // where QORV.crt and maybe certutil are
  std::string home;         // empty: no HOME, no browser profiles
  std::string cardLibrary;  // as the login module names it
};

// The running program's own: ports 64001-64003, its folders, $HOME, "QORVPKCS11.dll".
DiagnosisSetup ThisProgramsSetup();

// Writes the report, one line each; returns 0 when every line is OK, else 1.
int RunDiagnosis(std::ostream& out, const DiagnosisSetup& setup);
