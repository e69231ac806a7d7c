/*
 * Unions the PIN parameters that the card and login method tables list for one method; a name in
 * neither gives none.
 */
#include "agent/bridge/pin_parameters.h"

#include "agent/bridge/card_method_table.h"
#include "agent/bridge/login_method_table.h"

PinParameters PinParametersOf(std::string_view method) {
  PinParameters pins;
  if (const CardMethod* row = FindCardMethod(method)) {
    pins = pins | row->pins;
  }
  if (const LoginMethod* row = FindLoginMethod(method)) {
    pins = pins | row->pins;
  }
  return pins;
}
