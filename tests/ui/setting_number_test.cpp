// The options' texts read as numbers, the way atoi reads them but without overflow.
#include <gtest/gtest.h>

#include "agent/ui/setting_number.h"

TEST(ReadSettingNumber, readsLikeAtoiAndSaturatesAtTheLimits) {
  const struct {
    std::u16string text;
    int32_t number;
  } cases[] = {
      {u"100", 100},
      {u"", 0},
      {u"abc", 0},
      {u"  \t42", 42},
      {u"+7", 7},
      {u"-15", -15},
      {u"12ab34", 12},
      {u"- 5", 0},
      {u"007", 7},
      {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},
      {u"99999999999999999999", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"-99999999999999999999", -2147483647 - 1},
      {u"\uFF11\uFF12", 0},  // full-width digits are not digits here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSettingNumber(c.text), c.number) << std::string(c.text.begin(), c.text.end());
  }
}
