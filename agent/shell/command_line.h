// The program's own options; every other argument is left to Qt (-platform, -display, ...).
#pragma once

#include <string>

enum class ProgramAction { kRun, kHelp, kVersion, kDiagnose };

// The first of --help (or -h), --version and --diagnose on the command line; kRun without any.
ProgramAction ReadProgramAction(int argc, const char* const* argv);

std::string UsageText();
std::string VersionText();
