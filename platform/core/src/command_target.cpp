#include "platform/command_target.h"

namespace platform {
namespace {

CommandTarget* mainTarget = nullptr;  // main thread only

}  // namespace

CommandTarget* MainCommandTarget() {
  return mainTarget;
}

void SetMainCommandTarget(CommandTarget* target) {
  mainTarget = target;
}

}  // namespace platform
