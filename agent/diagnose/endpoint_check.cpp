/*
 * Probes the agent's loopback ports over TLS and turns each probe into report lines. ProbeEndpoint
 * raises its result step by step. It is nothing listens until a TCP connection succeeds, then no
 * TLS until the handshake completes. After that it is the agent or not the agent, by whether the
 * preflight answer holds the agent's marker. All socket and TLS steps run non-blocking under one
 * deadline, with Drive and WaitFor polling between tries, so a port that accepts and then stays
 * silent costs at most the timeout.
 */
#include "agent/diagnose/endpoint_check.h"
#include "agent/endpoint/openssl_ptr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

constexpr const char* kPreflight = "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr const char* kPreflightAnswer = "||-1||OKK||";
// The answer is read until the marker appears or this much has come; the size is checked before
// each 4096-byte read, so up to 4095 bytes more may be kept.
constexpr size_t kAnswerLimit = size_t{16} * 1024;

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  // A failed socket() leaves fd_ at -1, which ProbeEndpoint checks and the destructor skips.
  Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll waits forever on a negative timeout; a passed deadline makes poll
  // check only once.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    // An interrupted poll is retried with the time left recomputed, so signals do not stretch the
    // deadline.
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // False on timeout and on poll errors; a socket reported ready may also be one in error, which
    // the next call then finds.
    return ready > 0;
  }
}

bool Connect(int fd, int port, Clock::time_point deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  // A non-blocking connect usually returns EINPROGRESS, and once the socket is writable SO_ERROR
  // holds the outcome. A refused connection fails either here or in SO_ERROR, and the probe stays
  // at nothing listens.
  if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline)) {
    return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Runs one TLS step on the non-blocking socket until it is done, fails or the time is up.
template <typename Step>
int Drive(SSL* connection, int fd, Clock::time_point deadline, Step step) {
  for (;;) {
    const int result = step();
    if (result > 0) {
      return result;
    }
    // SSL_get_error consults the error queue, which is why ProbeEndpoint clears it before the
    // handshake.
    const int error = SSL_get_error(connection, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      // Other errors come back as the step's own result, zero or negative, and a timeout as -1;
      // every caller treats a result of 0 or less as failure.
      return result;
    }
    if (!WaitFor(fd, events, deadline)) {
      return -1;
    }
  }
}

bool AnswersThePreflight(SSL* connection, int fd, Clock::time_point deadline) {
  const std::string request = kPreflight;
  // Without partial writes enabled, a successful SSL_write has sent the whole request, so one
  // Drive is enough.
  if (Drive(connection, fd, deadline, [&] {
        return SSL_write(connection, request.data(), static_cast<int>(request.size()));
      }) <= 0) {
    return false;
  }
  std::string answer;
  char chunk[4096];
  while (answer.size() < kAnswerLimit && answer.find(kPreflightAnswer) == std::string::npos) {
    const int got =
        Drive(connection, fd, deadline, [&] { return SSL_read(connection, chunk, sizeof chunk); });
    // A closed connection, a TLS error or the deadline ends reading; what arrived so far is still
    // searched for the marker.
    if (got <= 0) {
      break;
    }
    answer.append(chunk, static_cast<size_t>(got));
  }
  return answer.find(kPreflightAnswer) != std::string::npos;
}

}  // namespace

EndpointProbe ProbeEndpoint(int port, const std::string& authorityPath, int timeoutMs) {
  EndpointProbe probe;
  // One deadline for the whole probe: connecting, the handshake and the preflight share timeoutMs
  // between them.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const Socket socket;
  if (socket.fd() < 0 || !Connect(socket.fd(), port, deadline)) {
    return probe;
  }
  // From here a listener is known; any failure before the handshake completes leaves kNoTls.
  probe.state = PortHolder::kNoTls;

  const OpenSslPtr<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
  if (!context) {
    return probe;
  }
  const bool authorityLoaded =
      SSL_CTX_load_verify_locations(context.get(), authorityPath.c_str(), nullptr) == 1;
  // A failed load would leave errors queued; they are dropped so that SSL_get_error in Drive is
  // not misled by them.
  ERR_clear_error();
  // The handshake goes on whatever the certificate, so that an agent with the wrong one is told
  // apart from a port without TLS.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  const OpenSslPtr<SSL, SSL_free> connection(SSL_new(context.get()));
  if (!connection) {
    return probe;
  }
  // With the expected IP set, the recorded verify result also covers whether the certificate is
  // issued for 127.0.0.1.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection.get()), "127.0.0.1");
  SSL_set_fd(connection.get(), socket.fd());
  if (Drive(connection.get(), socket.fd(), deadline,
            [&] { return SSL_connect(connection.get()); }) <= 0) {
    ERR_clear_error();
    return probe;
  }
  // Even with SSL_VERIFY_NONE, OpenSSL checks the chain during the handshake and keeps the result,
  // which is read here.
  const long verified = SSL_get_verify_result(connection.get());
  probe.chainsToAuthority = authorityLoaded && verified == X509_V_OK;
  if (!authorityLoaded) {
    probe.verifyError = "the authority file cannot be read";
  } else if (verified != X509_V_OK) {
    probe.verifyError = X509_verify_cert_error_string(verified);
  }
  probe.state = AnswersThePreflight(connection.get(), socket.fd(), deadline)
                    ? PortHolder::kAgent
                    : PortHolder::kNotTheAgent;
  // Only a close_notify is sent; the peer's reply is not awaited, since the socket closes when the
  // probe returns.
  SSL_shutdown(connection.get());
  ERR_clear_error();
  return probe;
}

void CheckEndpoints(DiagnosisReport& report, const std::vector<int>& ports,
                    const std::string& authorityPath) {
  bool agentFound = false;
  for (const int port : ports) {
    // Each probe uses the default 3000 ms, so a port that accepts but never answers adds up to 3
    // seconds.
    const EndpointProbe probe = ProbeEndpoint(port, authorityPath);
    const std::string where = "https://127.0.0.1:" + std::to_string(port) + "/";
    switch (probe.state) {
      case PortHolder::kNothingListens:
        report.Ok("port " + std::to_string(port) + ": nothing listens");
        break;
      case PortHolder::kNoTls:
        report.Fix("port " + std::to_string(port) +
                   ": another program holds it (no TLS there); pages that try it first may "
                   "fail: end that program (ss -ltnp shows which)");
        break;
      case PortHolder::kNotTheAgent:
        report.Fix("port " + std::to_string(port) +
                   ": another TLS server holds it, not the agent: end that program "
                   "(ss -ltnp shows which)");
        break;
      case PortHolder::kAgent:
        agentFound = true;
        if (probe.chainsToAuthority) {
          report.Ok("the agent answers on " + where +
                    "; its certificate chains to the installed authority " + authorityPath);
        } else {
          report.Fix("the agent answers on " + where + " but its certificate does not chain to " +
                     authorityPath + " (" + probe.verifyError +
                     "): browsers will refuse it; reinstall the package so that the program "
                     "and its authority match");
        }
        break;
    }
  }
  // With ports 64001 to 64003 and only 64002 holding the agent, each port gets its line and this
  // closing line is skipped; another program on 64001 still gets its own line to act on.
  if (!agentFound) {
    report.Fix(
        "no agent answers on any of its ports: start DorvikaOstrabel (it also starts "
        "at every log-in)");
  }
}
