// GUID texts as registries and scripts spell them.
#include <gtest/gtest.h>

#include "platform/com_types.h"

namespace {

// Output is upper case in braces; input may be lower case, and is refused when it is empty, lacks
// braces, has a short last group, has a hyphen out of place or has a non-hex digit.
TEST(GuidText, RoundTripsInCapitalsAndReadsEitherCase) {
  const GUID guid{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_EQ(platform::GuidToString(guid), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(platform::GuidFromString("{0123abcd-4567-89ef-fedc-ba9876543210}"), guid);
  for (const char* bad :
       {"", "0123ABCD-4567-89EF-FEDC-BA9876543210", "{0123ABCD-4567-89EF-FEDC-BA987654321}",
        "{0123ABCD-4567-89EF-FEDCBA-98765432}", "{0123ABCG-4567-89EF-FEDC-BA9876543210}"}) {
    EXPECT_FALSE(platform::GuidFromString(bad).has_value()) << bad;
  }
}

}  // namespace
