#include "loginmodule/pin_dialog.h"
#include "platform/dialog_units.h"
