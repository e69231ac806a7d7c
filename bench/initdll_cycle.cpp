// Module cycles over one kept-alive HTTPS connection: InitDLL, one method call, finalize, again
// and again. Each answer is read to its Content-Length; the token of the InitDLL answer is used
// by the two requests after it, and the method and finalize answers are checked. With
// --method none a cycle is InitDLL and finalize only, the agent's part of a plain module cycle.
//
//   initdll_cycle --port P --cacert FILE [--module DorVIKA] [--method GetCardStatus|none]
//                 [--method-answer '||0||-5||'] [--seconds S] [--max-cycles N]
//
// With --mode sign: InitDLL once (the login module, Quillomat by default), then sign calls on its
// token until the time is up, each with Param1=PIN and Param2 a new random 32-digit hex
// challenge; every answer must start with "||0||0,". Then one finalize.
//
//   initdll_cycle --mode sign --port P --cacert FILE [--module Quillomat] [--pin 1234]
//                 [--seconds S] [--max-cycles N]
//
// The last line printed is key=value pairs for scripts; anything unexpected goes to stderr.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int port = 64001;
  std::string cacert;
  std::string module = "DorVIKA";
  std::string method = "GetCardStatus";
  std::string methodAnswer = "||0||-5||";
  double seconds = 10;
  long maxCycles = 0;  // 0: no limit but the time
  bool sign = false;   // --mode sign
  std::string pin = "1234";
  bool moduleGiven = false;
};

// Exits with status 2 for command-line problems, apart from Fail's status 1 for failures during
// the run, so a script can tell a bad invocation from a failed run.
[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "initdll_cycle: %s\n"
               "usage: initdll_cycle [--host A] [--port P] [--cacert FILE] [--module NAME]\n"
               "         [--method NAME] [--method-answer BODY] [--seconds S] [--max-cycles N]\n"
               "         [--mode cycle|sign] [--pin PIN]\n",
               problem);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  // Each option is a name followed by its value, so i advances twice per option; a final name with
  // no value goes to Usage instead of reading past argv.
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      Usage("every option takes a value");
    }
    const char* value = argv[++i];
    if (name == "--host") {
      options.host = value;
    } else if (name == "--port") {
      // atoi and atof give 0 for text that is not a number, which the range check below then
      // rejects; a non-numeric --max-cycles becomes 0, which means no limit.
      options.port = std::atoi(value);
    } else if (name == "--cacert") {
      options.cacert = value;
    } else if (name == "--module") {
      options.module = value;
      options.moduleGiven = true;
    } else if (name == "--mode") {
      const std::string_view mode = value;
      if (mode != "cycle" && mode != "sign") {
        Usage("--mode is cycle or sign");
      }
      options.sign = mode == "sign";
    } else if (name == "--pin") {
      options.pin = value;
    } else if (name == "--method") {
      options.method = value;
    } else if (name == "--method-answer") {
      options.methodAnswer = value;
    } else if (name == "--seconds") {
      options.seconds = std::atof(value);
    } else if (name == "--max-cycles") {
      options.maxCycles = std::atol(value);
    } else {
      Usage("unknown option");
    }
  }
  // Ranges are checked once, after every option is read, so the options may come in any order.
  if (options.port <= 0 || options.port > 65535 || options.seconds <= 0 || options.seconds > 3600) {
    Usage("port 1-65535, seconds up to 3600");
  }
  // Done after the loop so that --mode sign and --module work in either order; moduleGiven keeps
  // an explicit --module even when it equals the default name.
  if (options.sign && !options.moduleGiven) {
    options.module = "Quillomat";
  }
  return options;
}

// Also prints OpenSSL's error queue, so a TLS failure shows its reason; exiting means no key=value
// line is printed for a failed run.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "initdll_cycle: %s\n", what.c_str());
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

class Session {
 public:
  // Connects and completes the TLS handshake here, ending the process on any failure, so every
  // Session that exists has a working connection.
  explicit Session(const Options& options) : options_(options) {
    context_ = SSL_CTX_new(TLS_client_method());
    // Without --cacert no verify mode is set, and the context keeps OpenSSL's client default of
    // not checking the server's certificate.
    if (!options.cacert.empty()) {
      if (SSL_CTX_load_verify_locations(context_, options.cacert.c_str(), nullptr) != 1) {
        Fail("cannot load " + options.cacert);
      }
      SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
      // --host is always an IPv4 address, so the certificate must name that IP address rather than
      // a host name.
      X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context_), options.host.c_str());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1) {
      Usage("--host must be an IPv4 address");
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Fail("cannot connect");
    }
    const int one = 1;
    // Each request is one small write; TCP_NODELAY sends it at once instead of letting Nagle's
    // algorithm hold it back, which would add delay to every measured round trip.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      Fail("TLS handshake failed");
    }
  }

  // Sends our closure alert without waiting for the server's, then frees the SSL before closing
  // the socket it uses and frees the context last.
  ~Session() {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    close(fd_);
    SSL_CTX_free(context_);
  }

  // Sends GET /?QUERY and returns the body of the answer; fails on anything but status 200.
  std::string Get(const std::string& query) {
    // An HTTP/1.1 request without a Connection header keeps the connection open, so every Get of
    // the run goes over the one connection.
    const std::string request =
        "GET /?" + query + " HTTP/1.1\r\nHost: " + options_.host + "\r\n\r\n";
    if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) {
      Fail("write failed on " + query);
    }
    size_t headerEnd;
    // buffer_ may already hold bytes left over from the previous read; reading continues until the
    // blank line that ends the header block.
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      ReadMore(query);
    }
    const std::string_view head(buffer_.data(), headerEnd);
    // A loose status check: " 200 " anywhere in the header block is accepted.
    if (head.find(" 200 ") == std::string_view::npos) {
      Fail("not a 200 answer to " + query + ": " + std::string(head));
    }
    size_t length = 0;
    bool found = false;
    // head stops before the blank line, so its last line has no CRLF and find returns npos,
    // clamped to head.size(). Example: "HTTP/1.1 200 OK\r\nContent-Length: 9" gives the lines
    // [0,15) and [17,34); strtoul skips the space and reads 9, and at becomes 36, which ends the
    // loop.
    for (size_t at = 0; at < head.size();) {
      const size_t end = std::min(head.find("\r\n", at), head.size());
      const std::string_view line = head.substr(at, end - at);
      // The name is matched without regard to case, and the line must be longer than the name. If
      // the header appears twice, the last one wins.
      if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
        length = std::strtoul(std::string(line.substr(15)).c_str(), nullptr, 10);
        found = true;
      }
      at = end + 2;
    }
    if (!found) {
      Fail("answer without Content-Length to " + query);
    }
    // Example: with the blank line at offset 40 and a length of 9, the answer takes bytes 0 to 52,
    // so total is 53.
    const size_t total = headerEnd + 4 + length;
    while (buffer_.size() < total) {
      ReadMore(query);
    }
    std::string body = buffer_.substr(headerEnd + 4, length);
    // Only this answer is removed; any bytes after it stay for the next Get.
    buffer_.erase(0, total);
    return body;
  }

 private:
  // The socket blocks, so SSL_read waits until data arrives; a closed connection or an error ends
  // the process.
  void ReadMore(const std::string& query) {
    char chunk[16384];
    const int count = SSL_read(ssl_, chunk, sizeof chunk);
    if (count <= 0) {
      Fail("connection ended while waiting for the answer to " + query);
    }
    buffer_.append(chunk, static_cast<size_t>(count));
  }

  // A reference: the Session must not outlive the Options it was built from, which holds in main.
  const Options& options_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  std::string buffer_;
};

// The token of "||0||<token>||"; empty when the answer is anything else.
std::string TokenOf(std::string_view body) {
  // The body must be longer than 7 bytes, so the token is at least one character: "||0||abc||" (10
  // bytes) gives "abc", and "||0||||" is rejected. A token that contains '|' is also rejected, so
  // an answer with several fields is never taken for a token.
  constexpr std::string_view kHead = "||0||";
  if (body.size() <= kHead.size() + 2 || body.substr(0, kHead.size()) != kHead ||
      body.substr(body.size() - 2) != "||") {
    return {};
  }
  const std::string_view token = body.substr(kHead.size(), body.size() - kHead.size() - 2);
  return token.find('|') == std::string_view::npos ? std::string(token) : std::string();
}

double Percentile(std::vector<double>& values, double share) {
  if (values.empty()) {
    return 0;
  }
  // Index floor(share·n), clamped to n-1: for n=10 and share 0.99 it is 9, the largest value; for
  // n=4 and share 0.5 it is 2, the upper of the two middle values. nth_element reorders the
  // vector, so values is taken by non-const reference.
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) {
    sum += v;
  }
  // An empty vector gives 0, so a run with no cycles still prints its line.
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// 32 hex digits, new for every call, so that no two signatures are over the same data.
std::string Challenge(std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  uint64_t bits = 0;
  // Each 64-bit draw supplies 16 hex digits, lowest nibble first; two draws fill all 32 digits.
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 16 == 0) {
      bits = random();
    }
    text[i] = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return text;
}

// One InitDLL, sign calls until the deadline, one finalize.
int SignMode(const Options& options, Session& session) {
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  // InitDLL is timed on its own; start is taken after it, so it is not counted in the sign rate.
  const Clock::time_point initStart = Clock::now();
  const std::string initAnswer = session.Get("InitDLL=" + options.module);
  const std::string token = TokenOf(initAnswer);
  if (token.empty()) {
    Fail("InitDLL answered " + initAnswer);
  }
  const double initMs = ms(initStart, Clock::now());
  // Seeded from random_device, so each run uses different challenges.
  std::mt19937_64 random(std::random_device{}());
  std::vector<double> signMs;
  const std::string prefix =
      "ExecMethod=sign&DLLToken=" + token + "&Param1=" + options.pin + "&Param2=";
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::microseconds(static_cast<int64_t>(options.seconds * 1e6));
  long signs = 0;
  // The deadline is checked only before each call, so the last call may end after it; elapsed is
  // measured after the loop and includes that call.
  while (Clock::now() < deadline && (options.maxCycles == 0 || signs < options.maxCycles)) {
    const std::string query = prefix + Challenge(random);
    const Clock::time_point t0 = Clock::now();
    const std::string answer = session.Get(query);
    const Clock::time_point t1 = Clock::now();
    // rfind with position 0 serves as a starts-with test.
    if (answer.rfind("||0||0,", 0) != 0) {
      Fail("sign answered " + answer);
    }
    signMs.push_back(ms(t0, t1));
    ++signs;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string finalAnswer = session.Get("ExecMethod=finalize&DLLToken=" + token);
  // In this mode a wrong finalize answer only prints a warning, so the sign results are still
  // printed.
  if (finalAnswer != "||0||Finalized||") {
    std::fprintf(stderr, "initdll_cycle: finalize answered %s\n", finalAnswer.c_str());
  }
  std::printf(
      "signs=%ld seconds=%.3f signs_per_s=%.2f ms_per_sign=%.3f init_ms=%.3f p50_ms=%.3f "
      "p99_ms=%.3f\n",
      signs, elapsed, signs / elapsed, 1000 * elapsed / std::max(signs, 1L), initMs,
      Percentile(signMs, 0.5), Percentile(signMs, 0.99));
  // Exits with 1 when no sign call completed, for example when --max-cycles is 0 and the time ran
  // out during InitDLL.
  return signs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // One Session for the whole run: every InitDLL, method call and finalize goes over the same
  // connection, one after another.
  Session session(options);
  if (options.sign) {
    return SignMode(options, session);
  }
  // Each step's time, in milliseconds, so that the script can say where a cycle goes.
  std::vector<double> initMs, methodMs, finalizeMs, cycleMs;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::microseconds(static_cast<int64_t>(options.seconds * 1e6));
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  long cycles = 0;
  // Checked before each cycle, so a cycle that starts just before the deadline still runs to its
  // end.
  while (Clock::now() < deadline && (options.maxCycles == 0 || cycles < options.maxCycles)) {
    const Clock::time_point t0 = Clock::now();
    const std::string initAnswer = session.Get("InitDLL=" + options.module);
    const std::string token = TokenOf(initAnswer);
    if (token.empty()) {
      Fail("InitDLL answered " + initAnswer);
    }
    const Clock::time_point t1 = Clock::now();
    // With --method none no call is made, t2 is taken right after t1, and method_ms is close to 0.
    if (options.method != "none") {
      const std::string methodAnswer =
          session.Get("ExecMethod=" + options.method + "&DLLToken=" + token);
      if (methodAnswer != options.methodAnswer) {
        Fail(options.method + " answered " + methodAnswer);
      }
    }
    const Clock::time_point t2 = Clock::now();
    const std::string finalAnswer = session.Get("ExecMethod=finalize&DLLToken=" + token);
    if (finalAnswer != "||0||Finalized||") {
      Fail("finalize answered " + finalAnswer);
    }
    const Clock::time_point t3 = Clock::now();
    // Times are recorded only after all three answers have passed their checks; a failed check has
    // already ended the process.
    initMs.push_back(ms(t0, t1));
    methodMs.push_back(ms(t1, t2));
    finalizeMs.push_back(ms(t2, t3));
    cycleMs.push_back(ms(t0, t3));
    ++cycles;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const auto mean = Mean;
  std::printf(
      "cycles=%ld seconds=%.3f cycles_per_s=%.2f ms_per_cycle=%.3f init_ms=%.3f method_ms=%.3f "
      "finalize_ms=%.3f p50_ms=%.3f p99_ms=%.3f\n",
      cycles, elapsed, cycles / elapsed, 1000 * elapsed / std::max(cycles, 1L), mean(initMs),
      mean(methodMs), mean(finalizeMs), Percentile(cycleMs, 0.5), Percentile(cycleMs, 0.99));
  // Exits with 1 when no cycle completed.
  return cycles > 0 ? 0 : 1;
}
