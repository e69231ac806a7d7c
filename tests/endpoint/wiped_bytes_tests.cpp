#include "agent/endpoint/wiped_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void Add(WipedBytes& bytes, const std::string& text) {
  std::memcpy(bytes.Reserve(text.size()), text.data(), text.size());
  bytes.Commit(text.size());
}

}  // namespace

// Requests are consumed from the front while later ones wait behind them: the rest moves up
// unchanged and the bytes it leaves behind hold nothing of the request that went.
TEST(WipedBytes, consumingKeepsTheRestAndWipesWhatItLeavesBehind) {
  WipedBytes bytes;
  Add(bytes, "PIN=123456&");
  Add(bytes, std::string(10000, 'x'));  // grows past the first block
  Add(bytes, "next");
  ASSERT_EQ(bytes.size(), 10015u);
  bytes.Consume(11 + 10000);
  EXPECT_EQ(bytes.view(), "next");
  // The vacated bytes are still inside the block: they must be zero now.
  const char* tail = bytes.data() + bytes.size();
  EXPECT_EQ(std::string(tail, 10011), std::string(10011, '\0'));
  bytes.Consume(100);  // more than there is
  EXPECT_TRUE(bytes.empty());
}
