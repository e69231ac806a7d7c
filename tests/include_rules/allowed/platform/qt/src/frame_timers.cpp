#include <QTimer>

#include "platform/file_helpers.h"
