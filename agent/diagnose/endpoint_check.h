// Which of the agent's ports answers, and whether what answers is the agent with a certificate
// that chains to the installed authority.
#pragma once

#include <string>
#include <vector>

#include "agent/diagnose/diagnosis_report.h"

enum class PortHolder {
  kNothingListens,
  kNoTls,        // something accepts connections but completes no TLS handshake
  kNotTheAgent,  // TLS, but the preflight is not answered as the agent answers it
  kAgent,
};

struct EndpointProbe {
  PortHolder state = PortHolder::kNothingListens;
  bool chainsToAuthority = false;  // for kNotTheAgent and kAgent
  std::string verifyError;         // why it does not chain, when it does not
};

// Connects to 127.0.0.1:`port`, makes a TLS handshake checking the server's certificate against
// the authority in `authorityPath` (for 127.0.0.1, as a browser checks it), and asks the preflight
// "OPTIONS /". Gives up on a step after `timeoutMs`.
EndpointProbe ProbeEndpoint(int port, const std::string& authorityPath, int timeoutMs = 3000);

// One line per port, and a line on what to do when no port has the agent.
void CheckEndpoints(DiagnosisReport& report, const std::vector<int>& ports,
                    const std::string& authorityPath);
