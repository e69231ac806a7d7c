#include "fuzz/fuzz_frame.h"

#include <stdlib.h>

namespace fuzz {

FuzzFrame::FuzzFrame() {
  LogViewer = &view_;
  // An empty folder of its own: InitDLL finds no list there and is refused.
  char folder[] = "/tmp/ostrabel-fuzz-XXXXXX";
  if (mkdtemp(folder) != nullptr) {
    AgentDirectory = std::string(folder) + "/";
  }
  TempDirectory = AgentDirectory;
  context_ = SSL_CTX_new(TLS_server_method());
  connection_ = SSL_new(context_);
}

FuzzFrame::~FuzzFrame() {
  SSL_free(connection_);
  SSL_CTX_free(context_);
  if (!AgentDirectory.empty()) {
    rmdir(AgentDirectory.c_str());
  }
}

}  // namespace fuzz
