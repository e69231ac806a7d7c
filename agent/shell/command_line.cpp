/*
 * Turns the program's own options into a single action and supplies the help and version texts
 * that main prints for them.
 */
#include "agent/shell/command_line.h"

#include <string_view>

ProgramAction ReadProgramAction(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name; the scan stops at the first option it knows, so
  // "--version --help" gives kVersion, and unknown arguments are passed over.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      return ProgramAction::kHelp;
    }
    if (argument == "--version") {
      return ProgramAction::kVersion;
    }
    if (argument == "--diagnose") {
      return ProgramAction::kDiagnose;
    }
  }
  // No arguments, or only ones meant for Qt, mean a normal run.
  return ProgramAction::kRun;
}

std::string UsageText() {
  return "Usage: DorvikaOstrabel [--diagnose | --help | --version]\n"
         "Lets web pages use your chip card: serves https://127.0.0.1:64001/ (64002 or 64003\n"
         "when that port is taken) from an icon in the notification area, one agent per user.\n"
         "Without options it runs until it is ended from its menu; started again while it runs,\n"
         "it ends at once.\n"
         "\n"
         "  --diagnose  report what works and what to do about what does not, then exit;\n"
         "              a running agent is not disturbed\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n";
}

std::string VersionText() {
  return std::string("DorvikaOstrabel ") + OSTRABEL_VERSION + "\n";
}
