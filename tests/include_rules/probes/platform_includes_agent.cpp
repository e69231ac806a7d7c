#include "agent/bridge/exec_method.h"
