// The module's one server object: its object map, live-object count and registration.
#pragma once

#include "platform/com_module.h"

platform::ComModule& QuillomatModule();
