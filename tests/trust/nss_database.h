// Real NSS databases for the trust tests, made and read with Debian's certutil.
#pragma once

#include <string>
#include <vector>

namespace trust_test {

// Runs `argv` to its end and returns its standard output; `status` gets the exit status.
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr);

bool HaveCertutil();
// An empty SQL database (cert9.db, key4.db) in `folder`, made with its parent folders.
bool MakeNssDatabase(const std::string& folder);
// The trust flags listed for `nickname` in the SQL database in `folder`; empty when not listed.
std::string TrustOf(const std::string& folder, const std::string& nickname = "QORV_SSLCA");
// Polls the database until `nickname` shows (certutil runs on its own); its trust flags, or
// empty when it did not show within `timeoutMs`.
std::string WaitForTrust(const std::string& folder, int timeoutMs = 20000,
                         const std::string& nickname = "QORV_SSLCA");

// The development authority certificate in the source tree.
std::string DevelopmentAuthorityPath();

}  // namespace trust_test
