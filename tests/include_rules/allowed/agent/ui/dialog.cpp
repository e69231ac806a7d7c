#include <QDialog>

#include "platform/text_fit.h"
