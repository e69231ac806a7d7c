// What the bridge does with a request that carries a PIN leaves no copy of it in this process's
// memory once the request's buffers are released. The PIN is kept scrambled here and only ever
// compared scrambled, so that the test itself holds no plain copy; the request text it builds is
// wiped before the search.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/bridge/dispatch.h"
#include "agent/bridge/pin_mask.h"
#include "agent/bridge/url_decode.h"

namespace {

constexpr unsigned char kScramble = 0x5A;
// "Hs4Tq8Lw2Yd6" scrambled byte by byte.
constexpr unsigned char kScrambledPin[] = {0x12, 0x29, 0x6E, 0x0E, 0x2B, 0x62,
                                           0x16, 0x2D, 0x68, 0x03, 0x3E, 0x6C};

// A filler before the PIN: the allocator writes its own pointers over the first bytes of a block
// it takes back, which would hide a PIN left at the start of an unwiped one.
constexpr char kFiller[] = "0123456789abcdefghijklmnop";

void AppendPin(std::string& text, bool wide) {
  for (const unsigned char scrambled : kScrambledPin) {
    text.push_back(static_cast<char>(scrambled ^ kScramble));
    if (wide) {
      text.push_back('\0');
    }
  }
}

bool IsPinAt(const unsigned char* bytes, size_t stride) {
  for (size_t i = 0; i < sizeof kScrambledPin; ++i) {
    if ((bytes[i * stride] ^ kScramble) != kScrambledPin[i] ||
        (stride == 2 && bytes[i * stride + 1] != 0)) {
      return false;
    }
  }
  return true;
}

// Larger regions are reservations that reading would fill (the sanitizers' shadow and heap): the
// search covers the ordinary build's heap and stacks.
constexpr uint64_t kLargestRegion = uint64_t{1} << 30;

// How often the PIN lies in this process's writable memory, as narrow and as UTF-16 text.
size_t CountPinsInMemory() {
  size_t count = 0;
  const int memory = open("/proc/self/mem", O_RDONLY);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<unsigned char> bytes;
  while (memory >= 0 && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w') {
      continue;  // code and constants hold no request
    }
    const size_t dash = range.find('-');
    const uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - start > kLargestRegion) {
      continue;
    }
    bytes.resize(end - start);
    const ssize_t got = pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(start));
    for (ssize_t at = 0; at + 2 * static_cast<ssize_t>(sizeof kScrambledPin) <= got; ++at) {
      count += IsPinAt(&bytes[static_cast<size_t>(at)], 1) ? 1u : 0u;
      count += IsPinAt(&bytes[static_cast<size_t>(at)], 2) ? 1u : 0u;
    }
  }
  if (memory >= 0) {
    close(memory);
  }
  return count;
}

TEST(PinWipe, NoCopyOfAPinOutlivesTheRequestsBuffers) {
  ASSERT_EQ(CountPinsInMemory(), 0u);
  {
    // The PIN plain, escaped and split over two fields, all in Param1 (joined); the method
    // joined as well. The texts have their room from the start: growing would leave copies
    // this test does not wipe.
    std::string query;
    query.reserve(512);
    query += "ExecMethod=si&Param1=";
    query += kFiller;
    AppendPin(query, false);
    query += "&ExecMethod=gn&Param2=data&Param1=%41";
    query += kFiller;
    AppendPin(query, false);
    query += "&Param1=";
    query += kFiller;
    const size_t split = query.size() + 5;
    AppendPin(query, false);
    query.insert(split, "&Param1=");
    std::string request;
    request.reserve(512);
    request.append("GET /?").append(query).append(" HTTP/1.1\r\n\r\n");
    {
      RequestFields fields;
      ReadQueryFields(query, fields);
      ASSERT_GT(fields.pairs[1].value.length(), 0);
      const std::string logged = MaskPinsInRequestText(request);
      ASSERT_NE(logged.find("Param1=******&ExecMethod=gn&Param2=data&Param1=******&"),
                std::string::npos);
      ValueBuffer decoded;
      UrlDecodeField(decoded, query.c_str() + query.find("Param1=%") + 7);
      WipeValue(decoded);
    }
    OPENSSL_cleanse(query.data(), query.size());
    OPENSSL_cleanse(request.data(), request.size());
  }
  EXPECT_EQ(CountPinsInMemory(), 0u);
}

}  // namespace
