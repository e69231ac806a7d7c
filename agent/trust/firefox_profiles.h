// Where the user's Firefox keeps its profiles: every place a Firefox of this desktop may use.
#pragma once

#include <string>
#include <vector>

// The folders Firefox keeps profiles in, whether or not they exist:
// $XDG_CONFIG_HOME/mozilla/firefox
// (`xdgConfigHome` empty or relative: ~/.config), ~/.mozilla/firefox, and the snap and flatpak
// Firefox folders.
std::vector<std::string> FirefoxProfilesFolders(const std::string& home,
                                                const std::string& xdgConfigHome);

// The profile folders that a profiles.ini text lists under [Profile...] sections: Path relative
// to `profilesFolder` unless IsRelative=0. Whether they exist is not looked at.
std::vector<std::string> ProfilesListedIn(const std::string& iniText,
                                          const std::string& profilesFolder);

struct FirefoxProfiles {
  // The profiles folders of FirefoxProfilesFolders that exist.
  std::vector<std::string> folders;
  // Every profile: the folders inside those folders and those their profiles.ini lists, each
  // holding profile files, each once (the same folder by another path counts once), in order of
  // discovery.
  std::vector<std::string> profiles;
};

FirefoxProfiles FindFirefoxProfiles(const std::string& home, const std::string& xdgConfigHome);
// With $XDG_CONFIG_HOME as it is set now.
FirefoxProfiles FindFirefoxProfiles(const std::string& home);

// The shared NSS database that Chromium and Chrome read.
std::string SharedNssDatabase(const std::string& home);
