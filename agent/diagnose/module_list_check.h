// The module list "Ostrabel.ini" beside the program: readable, opened by the built-in key, the
// modules it vouches for, and whether their files match it.
#pragma once

#include <string>

#include "agent/diagnose/diagnosis_report.h"
#include "agent/endpoint/value_buffer.h"

// `agentFolder` ends in "/"; `salt` is the SHA-256 of the built-in server certificate.
void CheckModuleList(DiagnosisReport& report, const std::string& agentFolder,
                     const ValueBuffer& salt);
