#include <cstdio>
#include <iostream>

#include "agent/diagnose/diagnosis.h"
#include "agent/shell/capi_ostrabel_app.h"
#include "agent/shell/command_line.h"

int main(int argc, char** argv) {
  // Before the single-instance test, so that they answer whether or not an agent runs.
  switch (ReadProgramAction(argc, argv)) {
    case ProgramAction::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ProgramAction::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case ProgramAction::kDiagnose:
      return RunDiagnosis(std::cout, ThisProgramsSetup());
    case ProgramAction::kRun:
      break;
  }
  CCapiOstrabelApp theApp;
  return theApp.Run(argc, argv);
}
