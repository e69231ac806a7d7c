// What TLS the endpoint speaks: 1.2 and 1.3 only; on 1.2 only ECDHE key exchange with AEAD
// suites; sessions resumed on both.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <string>

#include "frame_fixture.h"
#include "support/loopback.h"

using testing_support::BodyOf;

namespace {

struct Offer {
  const char* what;
  // Used as both the minimum and the maximum protocol version, so exactly one version is offered.
  int version;               // the one version offered
  // Null leaves the library's default cipher list, as the TLS 1.3 offers do.
  const char* tls12Ciphers;  // for TLS 1.2 and below
  bool accepted;
};

struct Outcome {
  bool connected = false;
  bool resumed = false;
  std::string answer;
};

// A client that offers exactly `offer` (the library's own floor lowered, so that any refusal is
// the server's) and, when given, a session to resume. Keeps the session it ends with.
Outcome Handshake(int port, const Offer& offer, SSL_SESSION* resume, SSL_SESSION** kept) {
  Outcome outcome;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // Security level 0, together with "@SECLEVEL=0" in the cipher string, lets the client offer the
  // old versions and ciphers its build would otherwise refuse.
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, offer.version);
  SSL_CTX_set_max_proto_version(context, offer.version);
  if (offer.tls12Ciphers != nullptr) {
    SSL_CTX_set_cipher_list(context, (std::string(offer.tls12Ciphers) + ":@SECLEVEL=0").c_str());
  }
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = testing_support::LoopbackAddress(port);
  SSL* ssl = SSL_new(context);
  // If connect fails, connected stays false. The cleanup below still frees ssl, closes the socket
  // and frees the context.
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    SSL_set_fd(ssl, socket);
    if (resume != nullptr) {
      SSL_set_session(ssl, resume);
    }
    outcome.connected = SSL_connect(ssl) == 1;
  }
  if (outcome.connected) {
    outcome.resumed = SSL_session_reused(ssl) == 1;
    // An answer also brings the TLS 1.3 session tickets, which follow the handshake.
    const std::string request = "OPTIONS / HTTP/1.1\r\n\r\n";
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    char chunk[4096];
    // Reads until the full preflight answer has arrived or SSL_read returns zero or less.
    while (outcome.answer.size() < 276) {  // the preflight answer's length
      const int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) {
        break;
      }
      outcome.answer.append(chunk, static_cast<size_t>(n));
    }
    if (kept != nullptr) {
      *kept = SSL_get1_session(ssl);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  close(socket);
  SSL_CTX_free(context);
  return outcome;
}

using TlsProfile = FrameTest;

TEST_F(TlsProfile, onlyTls12WithEcdheAndAeadAndTls13AreAccepted) {
  const Offer offers[] = {
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
      {"ECDHE-RSA AES-128-GCM", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA AES-256-GCM", TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA ChaCha20-Poly1305", TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true},
      {"static RSA, GCM", TLS1_2_VERSION, "AES128-GCM-SHA256:AES256-GCM-SHA384", false},
      {"static RSA, CBC", TLS1_2_VERSION, "AES128-SHA:AES256-SHA256", false},
      {"ECDHE-RSA, CBC", TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", false},
      {"DHE-RSA, GCM", TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", false},
      {"TLS 1.1", TLS1_1_VERSION, "ALL", false},
      {"TLS 1.0", TLS1_VERSION, "ALL", false},
  };
  // Each offer is a separate connection. An accepted offer must still get the preflight answer's
  // body.
  for (const Offer& offer : offers) {
    const Outcome outcome = WithClient([&] { return Handshake(port, offer, nullptr, nullptr); });
    EXPECT_EQ(outcome.connected, offer.accepted) << offer.what;
    if (offer.accepted) {
      EXPECT_EQ(BodyOf(outcome.answer), "||-1||OKK||") << offer.what;
    }
  }
  // Waits until the frame has dropped every connection, the refused ones included.
  EXPECT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
}

TEST_F(TlsProfile, sessionsAreResumedOnTls12AndTls13) {
  const Offer offers[] = {
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
      {"TLS 1.2", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
  };
  for (const Offer& offer : offers) {
    SSL_SESSION* session = nullptr;
    const Outcome first = WithClient([&] { return Handshake(port, offer, nullptr, &session); });
    ASSERT_TRUE(first.connected) << offer.what;
    ASSERT_NE(session, nullptr) << offer.what;
    // Offers the session kept from the first handshake. It must be resumed, which on TLS 1.3
    // relies on the ticket read along with the first answer.
    const Outcome second = WithClient([&] { return Handshake(port, offer, session, nullptr); });
    // The session is released here because the second handshake keeps none.
    SSL_SESSION_free(session);
    EXPECT_TRUE(second.connected) << offer.what;
    EXPECT_TRUE(second.resumed) << offer.what;
    EXPECT_EQ(BodyOf(second.answer), "||-1||OKK||") << offer.what;
  }
}

}  // namespace
