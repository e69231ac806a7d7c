// Which parameters of a method carry a PIN: a column of each module's method table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

class PinParameters {
 public:
  constexpr PinParameters() = default;
  // `indexes`: 1 to 9 for Param1 to Param9.
  constexpr PinParameters(std::initializer_list<int> indexes) {
    for (const int index : indexes) {
      bits_ |= 1u << index;
    }
  }
  constexpr bool Has(int index) const {
    return index >= 1 && index <= 9 && (bits_ & (1u << index)) != 0;
  }
  constexpr bool Any() const { return bits_ != 0; }
  constexpr PinParameters operator|(PinParameters other) const {
    PinParameters both;
    both.bits_ = bits_ | other.bits_;
    return both;
  }

 private:
  uint32_t bits_ = 0;
};

// The PIN parameters of `method` in every table that names it: the log is written before the
// module that will answer is known.
PinParameters PinParametersOf(std::string_view method);

// True when parameter `index` (1 to 9) of a call of `method` carries a PIN.
inline bool IsPinParameter(std::string_view method, int index) {
  return PinParametersOf(method).Has(index);
}
