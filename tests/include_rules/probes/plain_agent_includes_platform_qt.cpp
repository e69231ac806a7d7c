#include "platform/notify_icon.h"
