#include "agent/shell/start_failure.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kBindPort = " - Bind socket port = ";
constexpr std::string_view kBindFailed = " ERROR - Unable to bind socket = ";
constexpr std::string_view kError = " ERROR - ";

// The number after `label` in `line`, when `line` holds `label`.
bool NumberAfter(const std::string& line, std::string_view label, int& number) {
  const size_t at = line.find(label);
  if (at == std::string::npos) {
    return false;
  }
  number = std::atoi(line.c_str() + at + label.size());
  return true;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string DescribeStartFailure(const std::deque<std::string>& logLines) {
  struct Refusal {
    int port;
    int error;
  };
  std::vector<Refusal> refused;
  std::string lastError;
  bool lastErrorIsBind = false;
  int port = 0;
  for (const std::string& line : logLines) {
    int number = 0;
    if (NumberAfter(line, kBindPort, number)) {
      port = number;
    } else if (NumberAfter(line, kBindFailed, number)) {
      refused.push_back({port, number});
      lastErrorIsBind = true;
    } else if (const size_t at = line.find(kError); at != std::string::npos) {
      lastError = Trimmed(line.substr(at + kError.size()));
      lastErrorIsBind = false;
    }
  }
  if (lastErrorIsBind) {
    bool allInUse = true;
    std::string ports;
    for (const Refusal& r : refused) {
      allInUse = allInUse && r.error == EADDRINUSE;
      ports += (ports.empty() ? "" : ", ") + std::to_string(r.port);
    }
    if (allInUse) {
      return "ports " + ports + " are all taken by other programs";
    }
    std::string text;
    for (const Refusal& r : refused) {
      text += (text.empty() ? "" : "; ") + std::string("port ") + std::to_string(r.port) + ": " +
              std::strerror(r.error);
    }
    return "no port could be opened (" + text + ")";
  }
  return lastError.empty() ? "the start-up failed" : "the start-up failed: " + lastError;
}
