// Reading a query's fields and masking the PINs of a request cost time linear in its size,
// whatever its shape: a request of one MiB made of repeated fields must not cost a copy of all
// that came before for each of them. Counted as bytes allocated, and as CPU time against a plain
// request of the same size.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <new>
#include <string>

#include "agent/bridge/dispatch.h"
#include "agent/bridge/pin_mask.h"

namespace {

size_t allocatedBytes = 0;  // this program runs its tests on one thread

}  // namespace

void* operator new(size_t size) {
  allocatedBytes += size;
  if (void* block = std::malloc(size != 0 ? size : 1)) {
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
  std::free(block);
}

namespace {

constexpr size_t kSize = 1 << 20;
// Work per field that a plain request does not have, at the speed of an unoptimised sanitizer
// build; a copy per field costs seconds at this size.
constexpr double kSlack = 0.25;

std::string Repeated(const std::string& head, const std::string& piece) {
  std::string query = head;
  while (query.size() + piece.size() <= kSize) {
    query += piece;
  }
  return query;
}

struct Cost {
  size_t bytes = 0;
  double cpuSeconds = 0;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work>
Cost CostOf(Work work) {
  const size_t bytesBefore = allocatedBytes;
  const double before = ThreadCpuSeconds();
  work();
  return {allocatedBytes - bytesBefore, ThreadCpuSeconds() - before};
}

Cost ReadCost(const std::string& query) {
  return CostOf([&] {
    RequestFields fields;
    ReadQueryFields(query, fields);
  });
}

Cost MaskCost(const std::string& query) {
  const std::string request = "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return CostOf([&] { MaskPinsInRequestText(request); });
}

// Shapes that join, decode or mask once per field, each about one MiB.
const std::pair<const char*, std::string> kShapes[] = {
    {"empty parameters", Repeated("ExecMethod=x&", "Param1=&")},
    {"one-byte parameters", Repeated("ExecMethod=x&", "Param9=a&")},
    {"escaped parameters", Repeated("ExecMethod=x&", "Param2=%41&")},
    {"commands", Repeated("", "ExecMethod=x&")},
    {"tokens", Repeated("ExecMethod=x&", "DLLToken=1&")},
    {"names alone", Repeated("ExecMethod=x&", "Param3&")},
    {"empty pieces", Repeated("ExecMethod=x", "&")},
    {"PINs to mask", Repeated("ExecMethod=sign&", "Param1=1&")},
    {"a method joined from pieces", Repeated("Param1=1&", "ExecMethod=s&")},
};

TEST(LinearCost, ReadingFieldsOfAnyShapeCostsAboutWhatAPlainRequestCosts) {
  const Cost plain = ReadCost(Repeated("ExecMethod=x&Param2=", "a"));
  for (const auto& [shape, query] : kShapes) {
    const Cost cost = ReadCost(query);
    // Each byte is held a few times over (joined, decoded wide, in the request's buffers); a
    // copy per field would be hundreds of times the size.
    EXPECT_LT(cost.bytes, 16 * kSize) << shape;
    EXPECT_LT(cost.cpuSeconds, 20 * plain.cpuSeconds + kSlack) << shape;
  }
}

TEST(LinearCost, MaskingARequestOfAnyShapeCostsAboutWhatAPlainRequestCosts) {
  const Cost plain = MaskCost(Repeated("ExecMethod=sign&Param2=", "a"));
  for (const auto& [shape, query] : kShapes) {
    const Cost cost = MaskCost(query);
    // The masked text of one-byte PINs is longer than the request: still a few times its size.
    EXPECT_LT(cost.bytes, 16 * kSize) << shape;
    EXPECT_LT(cost.cpuSeconds, 20 * plain.cpuSeconds + kSlack) << shape;
  }
  // Many lines of their own, each with a query to read.
  const std::string lines = Repeated("", "GET /?ExecMethod=sign&Param1=1 HTTP/1.1\r\n");
  const Cost cost = CostOf([&] { MaskPinsInRequestText(lines); });
  EXPECT_LT(cost.bytes, 16 * kSize);
  EXPECT_LT(cost.cpuSeconds, 20 * plain.cpuSeconds + kSlack);
}

}  // namespace
