/*
 * Checks, by running certutil, whether the authority certificate the agent installs is present and
 * trusted in each Firefox profile and in the shared NSS database of a home folder.
 * CheckBrowserTrust finds the import tool and the authority file, then passes each database to
 * ReportDatabase. ReportDatabase takes an NssTrust from ReadNssTrust and turns it into one report
 * line. ReadNssTrust lists the database once to find the nickname's flags. Only when flags are
 * found does it ask certutil for the raw certificate under that nickname, which it compares byte
 * for byte with ReadCertificateDer's result.
 */
#include "agent/diagnose/browser_trust_check.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <sstream>

#include "agent/diagnose/tool_output.h"
#include "agent/endpoint/openssl_ptr.h"
#include "agent/trust/firefox_profiles.h"
#include "agent/trust/firefox_trust.h"
#include "agent/trust/import_tool.h"
#include "platform/file_helpers.h"
#include "platform/regular_file.h"

namespace {

constexpr const char* kNickname = "QORV_SSLCA";
constexpr const char* kTrustFlags = "CT,c,c";
// The most of the certificate file that is read (1 MiB); it also keeps the size given to
// BIO_new_mem_buf well within int.
constexpr size_t kCertificateLimit = size_t{1024} * 1024;

// "QORV_SSLCA      CT,c,c": the nickname, blanks, the flags.
std::string FlagsIn(const std::string& listing) {
  std::istringstream lines(listing);
  const std::string nickname = kNickname;
  for (std::string line; std::getline(lines, line);) {
    // A match needs the line to start with the nickname and one blank, and the first non-blank
    // after the nickname must begin the last word. For "QORV_SSLCA      CT,c,c" the nickname ends
    // at 10, the last blank is at 15 and the first non-blank from 10 is at 16, so "CT,c,c" is
    // returned. "QORV_SSLCA old  CT,c,c" finds 'o' at 11 instead of 16 and is skipped.
    const size_t flags = line.find_last_of(' ');
    if (line.starts_with(nickname + " ") && flags != std::string::npos &&
        line.find_first_not_of(' ', nickname.size()) == flags + 1) {
      return line.substr(flags + 1);
    }
  }
  // Empty when no line names the nickname, which ReportDatabase reads as the authority being
  // absent.
  return {};
}

void ReportDatabase(DiagnosisReport& report, const std::string& what, const std::string& folder,
                    const std::string& certutil, const std::string& authorityDer) {
  const NssTrust trust = ReadNssTrust(certutil, "sql:" + folder, authorityDer);
  const std::string named = "sql:" + folder;
  // The cases are tested in this order because each later one means nothing without the earlier:
  // flags need a readable database, and sameCertificate is only computed when flags were found.
  if (!trust.readable) {
    report.Fix(what +
               ": certutil cannot read its certificate database: check that it belongs "
               "to you (ls -l " +
               folder + ")");
  } else if (trust.flags.empty()) {
    report.Fix(what + " lacks the authority " + kNickname +
               ": restart DorvikaOstrabel, which imports it at every start");
  } else if (!trust.sameCertificate) {
    report.Fix(what + " holds another certificate as " + kNickname + ": run certutil -D -n " +
               kNickname + " -d " + named + ", then restart DorvikaOstrabel");
  } else if (trust.flags != kTrustFlags) {
    report.Fix(what + " has the authority with trust " + trust.flags + ", not " + kTrustFlags +
               ": run certutil -M -n " + kNickname + " -t " + kTrustFlags + " -d " + named);
  } else {
    report.Ok(what + " trusts the authority (" + kNickname + ", " + kTrustFlags + ")");
  }
}

}  // namespace

std::string ReadCertificateDer(const std::string& path) {
  const auto bytes = platform::ReadRegularFilePrefix(path, kCertificateLimit);
  // A missing, unreadable or empty file gives an empty result, which CheckBrowserTrust reports and
  // which ReadNssTrust never counts as a match.
  if (!bytes || bytes->empty()) {
    return {};
  }
  std::string content(bytes->begin(), bytes->end());
  // Without a PEM header the bytes are taken as DER as they stand, without parsing them.
  if (content.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return content;
  }
  const OpenSslPtr<BIO, BIO_free> input(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // Only the first certificate of a PEM file is read.
  const OpenSslPtr<X509, X509_free> certificate(
      input ? PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr) : nullptr);
  unsigned char* der = nullptr;
  // With `der` null, i2d_X509 allocates the output itself, so it is released with OPENSSL_free
  // below.
  const int length = certificate ? i2d_X509(certificate.get(), &der) : -1;
  if (length <= 0) {
    return {};
  }
  std::string result(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return result;
}

NssTrust ReadNssTrust(const std::string& certutil, const std::string& database,
                      const std::string& authorityDer) {
  NssTrust trust;
  const auto listing = RunToolForOutput({certutil, "-L", "-d", database});
  // A certutil that cannot be started, times out or exits nonzero leaves `readable` false and the
  // other fields at their defaults.
  if (!listing || listing->status != 0) {
    return trust;
  }
  trust.readable = true;
  trust.flags = FlagsIn(listing->output);
  if (!trust.flags.empty()) {
    // -r prints the certificate as raw DER, so it can be compared with authorityDer byte for byte.
    const auto raw = RunToolForOutput({certutil, "-L", "-d", database, "-n", kNickname, "-r"});
    trust.sameCertificate =
        raw && raw->status == 0 && !authorityDer.empty() && raw->output == authorityDer;
  }
  return trust;
}

void CheckBrowserTrust(DiagnosisReport& report, const std::string& home,
                       const std::string& dataFolder) {
  const ImportTool tool = FindImportTool(dataFolder);
  const std::string authorityDer = ReadCertificateDer(tool.certificatePath);
  // A missing authority is reported but the checks go on; each database holding the nickname then
  // reports another certificate, because an empty authorityDer never matches.
  if (authorityDer.empty()) {
    report.Fix("the authority certificate " + tool.certificatePath +
               " is missing or unreadable: reinstall the package");
  } else {
    report.Ok("authority certificate: " + tool.certificatePath);
  }
  // Without certutil nothing below can be read, so neither the profiles nor the shared database
  // get a line.
  if (tool.toolPath.empty()) {
    report.Fix(
        "no certutil found, so no browser can be told to trust the agent: install "
        "libnss3-tools");
    return;
  }
  report.Ok("certutil: " + tool.toolPath);

  const FirefoxProfiles firefox = FindFirefoxProfiles(home);
  // No profile gives an OK line, so it does not change the exit status.
  if (firefox.profiles.empty()) {
    report.Ok(
        "no Firefox profile found (Firefox makes one when it first starts; restart "
        "DorvikaOstrabel after that)");
  }
  for (const std::string& profile : firefox.profiles) {
    const std::string what = "Firefox profile " + profile;
    // Profiles whose override file keeps the agent from importing are reported without running
    // certutil on them.
    if (!OverrideFileAllowsImport(profile)) {
      report.Fix(what +
                 ": its cert_override.txt is empty, unreadable or no regular file, so the "
                 "agent does not import there: remove that file and restart "
                 "DorvikaOstrabel");
      continue;
    }
    ReportDatabase(report, what, profile, tool.toolPath, authorityDer);
  }

  const std::string shared = SharedNssDatabase(home);
  // cert9.db is the file of an NSS database in its sql: form; without it the shared database is
  // reported missing rather than listed.
  if (!platform::PathExists(shared + "/cert9.db")) {
    report.Fix("the shared NSS database " + shared +
               " (Chromium, Chrome) does not exist: restart DorvikaOstrabel, which makes it");
    return;
  }
  ReportDatabase(report, "the shared NSS database " + shared + " (Chromium, Chrome)", shared,
                 tool.toolPath, authorityDer);
}
