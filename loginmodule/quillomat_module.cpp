#include "loginmodule/quillomat_module.h"

// One ComModule per process, made on first use, so all exports share its map and lock count.
platform::ComModule& QuillomatModule() {
  static platform::ComModule module;
  return module;
}
