// Firefox's own remote control (started with --marionette), enough to load a page and read it:
// messages are "<length>:<JSON>", commands [0, id, name, parameters], answers [1, id, error,
// result].
#pragma once

#include <string>

namespace trust_test {

class MarionetteClient {
 public:
  MarionetteClient() = default;
  ~MarionetteClient();
  MarionetteClient(const MarionetteClient&) = delete;
  MarionetteClient& operator=(const MarionetteClient&) = delete;

  // Connects to 127.0.0.1:`port` and reads Firefox's greeting.
  bool Connect(int port);
  // The answer to one command; empty when the connection failed.
  std::string Command(const std::string& name, const std::string& parametersJson);
  // The text a script returns (WebDriver:ExecuteScript); empty when it returned no string.
  std::string RunScript(const std::string& script);

 private:
  bool ReadMessage(std::string& message);
  int fd_ = -1;
  int nextId_ = 1;
};

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The port Firefox's remote control took in `profile` (it writes MarionetteActivePort there when
// the profile's preference asks for port 0); 0 when not yet there.
int MarionettePortOf(const std::string& profile);

}  // namespace trust_test
