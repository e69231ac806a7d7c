#include "agent/endpoint/tls_context.h"

#include <openssl/err.h>

#include <csignal>

#include "agent/log/log_writer.h"

void ClearTlsErrors() {
  if (ERR_peek_error() != 0) {
    ERR_clear_error();
  }
}

void InitializeTlsLibrary() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  // A peer that has gone must cost a failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
}

void ReleaseTlsLibrary() {
  // The library frees its error strings and tables itself at process end.
}

namespace {

// TLS 1.2 only with forward secrecy and AEAD; the key is RSA. TLS 1.3 keeps OpenSSL's suites,
// which are all of that kind.
constexpr char kTls12Ciphers[] =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

bool RestrictProtocols(SSL_CTX* context) {
  // Plaintext records are wiped once read: they carry PINs.
  SSL_CTX_set_options(context, SSL_OP_CLEANSE_PLAINTEXT | SSL_OP_NO_RENEGOTIATION |
                                   SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
  // Browsers resume with session tickets, which need no store here; a server-side cache would
  // keep every TLS 1.2 session (up to 20480) and cost a locked insert on each full handshake.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  return SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1 &&
         SSL_CTX_set_cipher_list(context, kTls12Ciphers) == 1;
}

}  // namespace

bool CreateServerContext(EndpointHost& frame) {
  frame.ServerContext = SSL_CTX_new(TLS_server_method());
  if (frame.ServerContext == nullptr || !RestrictProtocols(frame.ServerContext)) {
    LogError(frame, "SSL_CTX_new(method) return NULL");
    return false;
  }
  return InstallServerCredentials(frame, frame.ServerContext, frame.ServerCertificate.data(),
                                  frame.ServerCertificateSize, frame.ServerPrivateKey.data(),
                                  frame.ServerPrivateKeySize);
}

void ReleaseServerContext(EndpointHost& frame) {
  if (frame.ServerContext != nullptr) {
    SSL_CTX_free(frame.ServerContext);
    frame.ServerContext = nullptr;
  }
}

bool InstallServerCredentials(LogStore& frame, SSL_CTX* context, const uint8_t* certificate,
                              int32_t certificateSize, const uint8_t* privateKey,
                              int32_t privateKeySize) {
  ERR_clear_error();
  if (certificate == nullptr ||
      SSL_CTX_use_certificate_ASN1(context, certificateSize, certificate) <= 0) {
    LogError(frame, "SSL_CTX_use_certificate_ASN1() <= 0");
    return false;
  }
  if (privateKey == nullptr ||
      SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA, context, privateKey, privateKeySize) <= 0) {
    LogError(frame, "SSL_CTX_use_PrivateKey_ASN1() <= 0");
    return false;
  }
  if (SSL_CTX_check_private_key(context) == 0) {
    LogError(frame, "Private key does not match the public certificate");
    return false;
  }
  return true;
}
