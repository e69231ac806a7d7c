// The card maker's PKCS#11 library, loaded as the login module loads it: where it was found, and
// its readers (slots) and cards (tokens).
#pragma once

#include <string>

#include "agent/diagnose/diagnosis_report.h"

// `library` is the name the login module loads (a bare name: beside the program first, then the
// loader's search path); tests may give a path.
void CheckCardLibrary(DiagnosisReport& report, const std::string& library);
