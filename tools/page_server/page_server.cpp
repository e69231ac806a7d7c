// ostrabel-page-server FOLDER [PORT]: serves the files directly inside FOLDER over plain HTTP on
// 127.0.0.1:PORT (0 or none: a free port) until it is ended. Prints "http://127.0.0.1:N/" first.
// Only plain file names are served, so nothing outside FOLDER is reachable. A page reports back
// with "GET /report?TEXT": the server prints "report TEXT" on a line of its own (for tests that
// drive a browser which cannot hand its page back, such as headless Firefox).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/write_all.h"

namespace {

std::string ContentType(const std::string& name) {
  const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
  };
  for (const auto& [suffix, type] : types) {
    if (name.ends_with(suffix)) {
      return type;
    }
  }
  return "application/octet-stream";
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// The file name a request line "GET /name?query HTTP/1.1" asks for; "/" is index.html.
std::string RequestedName(const std::string& request) {
  if (!request.starts_with("GET /")) {
    return {};
  }
  const size_t end = request.find_first_of(" ?#", 5);
  const std::string name = request.substr(5, end == std::string::npos ? end : end - 5);
  return name.empty() ? "index.html" : name;
}

// A peer that went away is no reason to stop serving the others.
void WriteAll(int connection, const std::string& bytes) {
  (void)platform::WriteAll(connection, bytes.data(), bytes.size());
}

// "report TEXT\n" for "GET /report?TEXT ...", printable ASCII only and at most 1000 characters;
// empty for any other request.
std::string ReportLine(const std::string& request) {
  const std::string prefix = "GET /report?";
  if (!request.starts_with(prefix)) {
    return {};
  }
  std::string line = "report ";
  for (size_t i = prefix.size(); i < request.size() && i < prefix.size() + 1000; ++i) {
    const char c = request[i];
    if (c <= ' ' || c > '~') {
      break;
    }
    line += c;
  }
  return line + "\n";
}

void Answer(int connection, const std::string& folder) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    request.append(buffer, static_cast<size_t>(n));
  }
  if (const std::string report = ReportLine(request); !report.empty()) {
    // One write, so that lines of reports arriving together do not interleave.
    WriteAll(STDOUT_FILENO, report);
    WriteAll(connection, "HTTP/1.0 204 No Content\r\nCache-Control: no-store\r\n\r\n");
    return;
  }
  const std::string name = RequestedName(request);
  std::ifstream file(folder + "/" + name, std::ios::binary);
  if (!IsPlainName(name) || !file) {
    WriteAll(connection, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::stringstream body;
  body << file.rdbuf();
  const std::string content = body.str();
  WriteAll(connection, "HTTP/1.0 200 OK\r\nContent-Type: " + ContentType(name) +
                           "\r\nCache-Control: no-store\r\nContent-Length: " +
                           std::to_string(content.size()) + "\r\n\r\n" + content);
}

int Listen(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 16) != 0) {
    return -1;
  }
  return s;
}

int BoundPort(int s) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: ostrabel-page-server FOLDER [PORT]\n", stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int listener = Listen(argc == 3 ? std::atoi(argv[2]) : 0);
  if (listener < 0) {
    std::perror("ostrabel-page-server");
    return 1;
  }
  std::printf("http://127.0.0.1:%d/\n", BoundPort(listener));
  std::fflush(stdout);
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      continue;
    }
    // A connection of its own thread: browsers open spare connections that never send anything.
    const timeval limit{.tv_sec = 10, .tv_usec = 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::thread([connection, folder = std::string(argv[1])] {
      Answer(connection, folder);
      close(connection);
    }).detach();
  }
}
