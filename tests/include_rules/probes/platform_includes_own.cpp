#include "platform/text_conversion.h"
