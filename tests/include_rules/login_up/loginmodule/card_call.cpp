#include "agent/log/log_writer.h"
