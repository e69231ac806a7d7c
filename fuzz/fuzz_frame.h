// A bridge frame for the fuzz targets: a log viewer that keeps every line, socket events that go
// nowhere, a program folder without a module list and a real (unconnected) TLS object, so the
// dispatcher's answers take their whole path up to the connection table.
#pragma once

#include <openssl/ssl.h>

#include <deque>
#include <string>

#include "agent/bridge/bridge_host.h"

namespace fuzz {

class QuietEvents : public platform::SocketEventSource {
 public:
  bool SelectSocketEvents(int, int) override { return true; }
};

class KeepingView : public LogView {
 public:
  bool IsClearEnabled() const override { return true; }
  void EnableClear() override {}
  void EntriesChanged(const std::deque<std::string>&) override {}
};

class FuzzFrame : public BridgeHost {
 public:
  FuzzFrame();
  ~FuzzFrame() override;
  platform::SocketEventSource& SocketEvents() override { return events_; }
  void HandRequestOn(SSL*, ValueBuffer&) override {}
  SSL* Connection() const { return connection_; }

 private:
  QuietEvents events_;
  KeepingView view_;
  SSL_CTX* context_ = nullptr;
  SSL* connection_ = nullptr;
};

}  // namespace fuzz
