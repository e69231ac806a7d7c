#include "agent/bridge/exec_method.h"
#include "platform/file_helpers.h"
