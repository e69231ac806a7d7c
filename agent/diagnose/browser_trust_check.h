// Whether each Firefox profile and the shared NSS database hold the authority with its trust.
#pragma once

#include <string>

#include "agent/diagnose/diagnosis_report.h"

struct NssTrust {
  bool readable = false;         // certutil could list the database
  std::string flags;             // the authority's trust flags; empty when it is not there
  bool sameCertificate = false;  // the certificate under the nickname is the authority's
};

// Lists the database `database` ("sql:" and a folder) with `certutil`; `authorityDer` is the
// authority's certificate, compared with what the nickname holds.
NssTrust ReadNssTrust(const std::string& certutil, const std::string& database,
                      const std::string& authorityDer);

// The authority's certificate as DER bytes, from a PEM or DER file; empty when unreadable.
std::string ReadCertificateDer(const std::string& path);

// A line for the certutil and the authority file the agent uses, then one for every Firefox
// profile of `home` and for its shared NSS database. Reads only: nothing is imported or made.
void CheckBrowserTrust(DiagnosisReport& report, const std::string& home,
                       const std::string& dataFolder);
