#include "agent/bridge/bridge_host.h"
