/*
 * Tests the certutil argument string: first its exact form with both paths quoted, then that
 * splitting it as the process starter does gives back each path whole, whatever blanks, tabs,
 * quotes or backslashes it holds.
 */
#include "agent/trust/certutil_arguments.h"

#include <gtest/gtest.h>

#include "platform/process_start.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(BuildImportArguments, IsTheImportCommandWithBothPathsQuoted) {
  EXPECT_EQ(BuildImportArguments("/usr/share/dorvikaostrabel/QORV.crt",
                                 "/home/ann/.mozilla/firefox/x1.default"),
            R"(-A -n "QORV_SSLCA" -i "/usr/share/dorvikaostrabel/QORV.crt" -t "CT,c,c" )"
            R"(-d "/home/ann/.mozilla/firefox/x1.default")");
}

// The "open" verb splits the argument string; each path must come back whole.
TEST(BuildImportArguments, SplitsIntoTheToolsArgumentsForAnyPath) {
  // The cases cover inner blanks, a tab, embedded quotes, backslashes at the end and before a
  // quote, and an empty certificate path that must still come back as its own empty piece.
  const std::pair<std::string, std::string> paths[] = {
      {"/opt/Dorvika Ostrabel/QORV.crt", "/home/ann/.mozilla/firefox/my profile"},
      {"/a/QORV.crt", "/home/ann/.mozilla/firefox/  two  blanks\tand tab "},
      {R"(/with "quotes"/QORV.crt)", R"(/p/say "hi")"},
      {R"(/back\slash/QORV.crt)", R"(/p/ends in backslash\)"},
      {R"(/p/two\\ before\\"quote)", R"(/p/\\\)"},
      {"", "sql:/home/ann/.pki/nssdb"},
  };
  for (const auto& [certificate, folder] : paths) {
    EXPECT_EQ(platform::SplitCommandLine(BuildImportArguments(certificate, folder)),
              (Pieces{"-A", "-n", "QORV_SSLCA", "-i", certificate, "-t", "CT,c,c", "-d", folder}))
        << certificate << " | " << folder;
  }
}

}  // namespace
