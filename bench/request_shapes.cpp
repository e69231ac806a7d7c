// Large requests of a chosen shape over one kept-alive HTTPS connection, one after the other,
// each answer read to its Content-Length.
//
//   request_shapes --port P --cacert FILE --shape plain|fields [--size BYTES]
//                  [--tiny-records N] [--requests K]
//
// plain:  "GET /?x HTTP/1.1", one padding header, the empty line.
// fields: "GET /?ExecMethod=x&" then "Param1=&" again and again, " HTTP/1.1", the empty line.
// Both are --size bytes (default 1040000). The first N bytes of each request go out as one TLS
// record per byte, the rest in records of 16 KiB.
//
// The last line printed is key=value pairs for scripts; anything unexpected goes to stderr.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Values used when a flag is absent. cacert has no default value.
struct Options {
  int port = 64001;
  std::string cacert;
  std::string shape = "plain";
  size_t size = 1040000;
  size_t tinyRecords = 0;
  int requests = 10;
};

// Every argument problem exits with status 2, which keeps it apart from the 1 that main returns
// when a network or TLS step fails.
[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "request_shapes: %s\n"
               "usage: request_shapes --port P --cacert FILE --shape plain|fields [--size BYTES]\n"
               "         [--tiny-records N] [--requests K]\n",
               problem);
  std::exit(2);
}

// Each flag takes the next argument as its value; a flag with nothing after it or an unknown flag
// ends the program. Numbers are not checked: atoi and strtoul give 0 for non-numeric text.
Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      Usage(("no value for " + name).c_str());
    }
    const char* value = argv[++i];
    if (name == "--port") {
      options.port = std::atoi(value);
    } else if (name == "--cacert") {
      options.cacert = value;
    } else if (name == "--shape") {
      options.shape = value;
    } else if (name == "--size") {
      options.size = std::strtoul(value, nullptr, 10);
    } else if (name == "--tiny-records") {
      options.tinyRecords = std::strtoul(value, nullptr, 10);
    } else if (name == "--requests") {
      options.requests = std::atoi(value);
    } else {
      Usage(("unknown option " + name).c_str());
    }
  }
  if (options.shape != "plain" && options.shape != "fields") {
    Usage("the shape is plain or fields");
  }
  return options;
}

std::string Request(const Options& options) {
  const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string request;
  if (options.shape == "fields") {
    request = "GET /?ExecMethod=x&";
    // Each "Param1=&" adds 8 bytes while the tail still fits, so the result can be up to 7 bytes
    // short of size. With size 100 and the 30-byte tail, seven pairs are added and the request is
    // 97 bytes.
    while (request.size() + 8 + tail.size() <= options.size) {
      request += "Param1=&";
    }
    request += tail;
  } else {
    // Drops the tail's last "\r\n", so the padding header follows the Host line; this prefix is 42
    // bytes.
    request = "GET /?x" + tail.substr(0, tail.size() - 2) + "X-Pad: ";
    // The 4 is the closing "\r\n\r\n", which makes a plain request exactly size bytes long. Size
    // 100 gives 42 + 54 'p' + 4.
    request += std::string(options.size - request.size() - 4, 'p') + "\r\n\r\n";
  }
  return request;
}

// Keeps writing after a partial write. Any n <= 0 counts as failure without asking SSL_get_error.
// The cast to int holds because Send passes at most 16384 bytes.
bool WriteAll(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    const int n = SSL_write(ssl, data, static_cast<int>(size));
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Each of the first tiny bytes goes through its own SSL_write and so its own TLS record. The rest
// goes in 16384-byte pieces, the TLS maximum for record plaintext. tinyRecords is capped at the
// request size, so a larger value sends the whole request as one-byte records.
bool Send(SSL* ssl, const std::string& request, size_t tinyRecords) {
  const size_t tiny = std::min(tinyRecords, request.size());
  for (size_t i = 0; i < tiny; ++i) {
    if (!WriteAll(ssl, request.data() + i, 1)) {
      return false;
    }
  }
  // Starts at tiny so that no byte is sent twice; the last piece can be shorter.
  for (size_t at = tiny; at < request.size(); at += 16384) {
    if (!WriteAll(ssl, request.data() + at, std::min<size_t>(16384, request.size() - at))) {
      return false;
    }
  }
  return true;
}

// One answer, read to its Content-Length; empty on error.
std::string ReadAnswer(SSL* ssl, std::string& pending) {
  // pending keeps bytes that arrive past one answer for the next call. It is checked before each
  // read, so an answer that is already whole is returned without blocking.
  char chunk[16384];
  for (;;) {
    const size_t headerEnd = pending.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      const size_t field = pending.find("Content-Length: ");
      // The field counts only if it appears before the blank line. The match is case-sensitive,
      // and an answer without the field never completes: reading goes on until an error or close,
      // which returns empty.
      if (field != std::string::npos && field < headerEnd) {
        // Header end at 40 with Content-Length 5 gives length 49: 44 header bytes plus 5 body
        // bytes.
        const size_t length =
            headerEnd + 4 + std::strtoul(pending.c_str() + field + 16, nullptr, 10);
        if (pending.size() >= length) {
          std::string answer = pending.substr(0, length);
          pending.erase(0, length);
          return answer;
        }
      }
    }
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) {
      return {};
    }
    pending.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // The handshake fails unless the server's certificate chains to the CA loaded from --cacert.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(context, options.cacert.c_str(), nullptr) != 1) {
    Usage("the CA certificate cannot be read");
  }
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  // Only the port can be chosen; the peer is always 127.0.0.1.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "request_shapes: cannot connect to port %d\n", options.port);
    return 1;
  }
  const int one = 1;
  // TCP_NODELAY sends each small record at once, without Nagle's algorithm holding it until data
  // in flight is acknowledged, so the one-byte records reach the server as separate writes.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = SSL_new(context);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  SSL_set_fd(ssl, socket);
  if (SSL_connect(ssl) != 1) {
    std::fprintf(stderr, "request_shapes: TLS handshake failed\n");
    return 1;
  }
  // Built once; every iteration sends the same bytes.
  const std::string request = Request(options);
  std::vector<double> milliseconds;
  std::string pending;
  std::string status;
  for (int i = 0; i < options.requests; ++i) {
    // The timing covers both sending the request and reading the whole answer.
    const auto start = Clock::now();
    if (!Send(ssl, request, options.tinyRecords)) {
      std::fprintf(stderr, "request_shapes: sending failed\n");
      return 1;
    }
    const std::string answer = ReadAnswer(ssl, pending);
    if (answer.empty()) {
      std::fprintf(stderr, "request_shapes: no answer to request %d\n", i + 1);
      return 1;
    }
    // Only the last answer's status line is kept for the summary.
    status = answer.substr(0, answer.find("\r\n"));
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // Sorted so index size/2 gives the median; with 10 requests that is the 6th smallest time.
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("requests=%d bytes=%zu tiny_records=%zu p50_ms=%.3f max_ms=%.3f status=\"%s\"\n",
              options.requests, request.size(), options.tinyRecords,
              milliseconds[milliseconds.size() / 2], milliseconds.back(), status.c_str());
  SSL_free(ssl);
  close(socket);
  SSL_CTX_free(context);
  return 0;
}
