/*
 * Speaks Firefox's remote-control protocol over a loopback TCP socket. Connect opens the socket
 * and checks the greeting. Command frames one JSON command as "<length>:<JSON>" with an increasing
 * id and reads back one framed answer, and RunScript pulls a string value out of that answer.
 * SendAll and ReadMessage carry the framing on the shared fd_, so Command and RunScript return
 * text only after Connect has succeeded.
 */
#include "marionette_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace trust_test {
namespace {

// send may write only part of the buffer, so it loops until every byte is out; MSG_NOSIGNAL makes
// a closed peer a false return instead of a SIGPIPE that would end the test program.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The JSON string starting at `at` (its opening quote), unescaped for the escapes Firefox uses
// in plain texts.
std::string ReadJsonString(const std::string& json, size_t at) {
  std::string text;
  for (size_t i = at + 1; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      return text;
    }
    if (c == '\\' && i + 1 < json.size()) {
      const char escaped = json[++i];
      if (escaped == 'n') {
        text.push_back('\n');
      } else if (escaped == 'u' && i + 4 < json.size()) {
        const auto code = std::strtoul(json.substr(i + 1, 4).c_str(), nullptr, 16);
        text.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        i += 4;
      } else {
        text.push_back(escaped);
      }
    } else {
      text.push_back(c);
    }
  }
  return {};
}

}  // namespace

MarionetteClient::~MarionetteClient() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool MarionetteClient::Connect(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string greeting;
  return fd_ >= 0 &&
         connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ReadMessage(greeting) && greeting.find("\"marionetteProtocol\"") != std::string::npos;
}

bool MarionetteClient::ReadMessage(std::string& message) {
  std::string length;
  char c = 0;
  while (recv(fd_, &c, 1, 0) == 1 && c != ':') {
    length.push_back(c);
    if (length.size() > 12) {
      return false;
    }
  }
  if (c != ':' || length.empty()) {
    return false;
  }
  // The digits before the colon give the body length, so "27:" reads exactly 27 more bytes,
  // looping because recv may return fewer.
  message.assign(std::strtoul(length.c_str(), nullptr, 10), '\0');
  size_t got = 0;
  while (got < message.size()) {
    const ssize_t n = recv(fd_, message.data() + got, message.size() - got, 0);
    if (n <= 0) {
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string MarionetteClient::Command(const std::string& name, const std::string& parametersJson) {
  // Ids start at 1 and grow per command; the answer is not matched to its id, and the next framed
  // message read is taken as this command's answer.
  const std::string command =
      "[0," + std::to_string(nextId_++) + "," + JsonString(name) + "," + parametersJson + "]";
  std::string answer;
  if (fd_ < 0 || !SendAll(fd_, std::to_string(command.size()) + ":" + command) ||
      !ReadMessage(answer)) {
    return {};
  }
  return answer;
}

std::string MarionetteClient::RunScript(const std::string& script) {
  const std::string answer =
      Command("WebDriver:ExecuteScript", "{\"script\":" + JsonString(script) + ",\"args\":[]}");
  // The offset at + key.size() - 1 lands on the opening quote that ReadJsonString expects; a
  // script returning a number or null has no such key and yields empty text.
  const std::string key = "\"value\":\"";
  const size_t at = answer.find(key);
  return at == std::string::npos ? std::string() : ReadJsonString(answer, at + key.size() - 1);
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json.push_back(c);
    }
  }
  return json + "\"";
}

int MarionettePortOf(const std::string& profile) {
  int port = 0;
  std::ifstream(profile + "/MarionetteActivePort") >> port;
  return port;
}

}  // namespace trust_test
