#include "platform/socket_notifications.h"
