#include "agent/trust/firefox_profiles.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "platform/file_helpers.h"
#include "platform/regular_file.h"

namespace {

// Far more than any profiles.ini holds; a bigger file is read only this far.
constexpr size_t kProfilesIniLimit = size_t{1024} * 1024;

// Profiles folders also hold "Crash Reports" and "Pending Pings", which are no profiles.
bool HoldsProfileFiles(const std::string& folder) {
  for (const char* name : {"prefs.js", "times.json", "cert9.db", "cert8.db"}) {
    if (platform::PathExists(folder + "/" + name)) {
      return true;
    }
  }
  return false;
}

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

std::string Trimmed(std::string text) {
  const size_t end = text.find_last_not_of(" \t\r");
  text.erase(end == std::string::npos ? 0 : end + 1);
  text.erase(0, text.find_first_not_of(" \t"));
  return text;
}

std::string ReadProfilesIni(const std::string& profilesFolder) {
  const auto bytes =
      platform::ReadRegularFilePrefix(profilesFolder + "/profiles.ini", kProfilesIniLimit);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

std::vector<std::string> FirefoxProfilesFolders(const std::string& home,
                                                const std::string& xdgConfigHome) {
  const std::string config = xdgConfigHome.starts_with("/") ? xdgConfigHome : home + "/.config";
  return {config + "/mozilla/firefox", home + "/.mozilla/firefox",
          home + "/snap/firefox/common/.mozilla/firefox",
          home + "/.var/app/org.mozilla.firefox/.mozilla/firefox"};
}

std::vector<std::string> ProfilesListedIn(const std::string& iniText,
                                          const std::string& profilesFolder) {
  std::vector<std::string> listed;
  bool inProfile = false;
  std::string path;
  bool relative = true;
  const auto endSection = [&] {
    if (inProfile && !path.empty()) {
      listed.push_back(relative ? profilesFolder + "/" + path : path);
    }
    path.clear();
    relative = true;
  };
  std::istringstream lines(iniText);
  for (std::string line; std::getline(lines, line);) {
    line = Trimmed(line);
    if (line.starts_with("[")) {
      endSection();
      inProfile = line.starts_with("[Profile");
    } else if (line.starts_with("Path=")) {
      path = line.substr(5);
    } else if (line.starts_with("IsRelative=")) {
      relative = line.substr(11) != "0";
    }
  }
  endSection();
  return listed;
}

FirefoxProfiles FindFirefoxProfiles(const std::string& home, const std::string& xdgConfigHome) {
  FirefoxProfiles found;
  std::set<std::string> seen;
  std::set<std::string> seenFolders;
  const auto add = [&](const std::string& profile) {
    if (!platform::IsDirectory(profile) || !HoldsProfileFiles(profile)) {
      return;
    }
    const std::string real = RealPath(profile);
    if (!real.empty() && seen.insert(real).second) {
      found.profiles.push_back(profile);
    }
  };
  for (const std::string& folder : FirefoxProfilesFolders(home, xdgConfigHome)) {
    // A folder reached twice (~/.config/mozilla may be a link to ~/.mozilla) is read once.
    if (!platform::IsDirectory(folder) || !seenFolders.insert(RealPath(folder)).second) {
      continue;
    }
    found.folders.push_back(folder);
    for (const std::string& name : platform::FindFiles(folder, "*")) {
      if (!name.starts_with(".")) {
        add(folder + "/" + name);
      }
    }
    for (const std::string& profile : ProfilesListedIn(ReadProfilesIni(folder), folder)) {
      add(profile);
    }
  }
  return found;
}

FirefoxProfiles FindFirefoxProfiles(const std::string& home) {
  const char* xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
  return FindFirefoxProfiles(home, xdgConfigHome != nullptr ? xdgConfigHome : "");
}

std::string SharedNssDatabase(const std::string& home) {
  return home + "/.pki/nssdb";
}
