/*
 * Checks that ReadRegularFilePrefix returns at most the given number of bytes from a regular file,
 * following symlinks, and an empty optional for FIFOs, devices, folders, missing paths and files
 * the caller may not read. The first test builds each kind of path in a scratch folder and runs a
 * table of path, bound and expected content. It times the whole loop so that a call that blocks on
 * a FIFO or device fails the test instead of passing late.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Only regular files are read (through a link too), never more than the bound, and nothing that
// could make the reader wait: a FIFO without a writer, a device, a folder.
TEST(ReadRegularFilePrefix, ReadsRegularFilesUpToTheBoundAndNothingElse) {
  const platform_test::ScratchFolder scratch;
  std::ofstream(scratch.Path("ten")) << "0123456789";
  { std::ofstream empty(scratch.Path("empty")); }
  // The FIFO never gets a writer, so a blocking open for reading would wait forever, and the
  // one-second check below catches that.
  ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
  fs::create_symlink(scratch.Path("ten"), scratch.Path("link-to-ten"));
  fs::create_symlink(scratch.Path("fifo"), scratch.Path("link-to-fifo"));
  // A link to a character device shows that the kind of file is judged after following the link,
  // not from the link itself.
  fs::create_symlink("/dev/zero", scratch.Path("link-to-zero"));
  const struct {
    std::string path;
    size_t bound;
    std::optional<std::string> content;
  } cases[] = {
      {scratch.Path("ten"), 100, "0123456789"},
      {scratch.Path("ten"), 4, "0123"},
      {scratch.Path("link-to-ten"), 100, "0123456789"},
      {scratch.Path("empty"), 100, ""},
      {scratch.Path("fifo"), 100, std::nullopt},
      {scratch.Path("link-to-fifo"), 100, std::nullopt},
      {scratch.Path("link-to-zero"), 100, std::nullopt},
      {"/dev/zero", 100, std::nullopt},
      {scratch.path(), 100, std::nullopt},
      {scratch.Path("missing"), 100, std::nullopt},
  };
  const auto begin = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    const auto read = platform::ReadRegularFilePrefix(c.path, c.bound);
    // ASSERT rather than EXPECT, because when presence differs, dereferencing c.content below
    // would be invalid.
    ASSERT_EQ(read.has_value(), c.content.has_value()) << c.path;
    if (read) {
      EXPECT_EQ(std::string(read->begin(), read->end()), *c.content) << c.path;
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

TEST(ReadRegularFilePrefix, AnUnreadableFileGivesNothing) {
  // Root bypasses permission bits, so the file with no permissions would still be readable and the
  // case would not hold.
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads any file";
  }
  const platform_test::ScratchFolder scratch;
  std::ofstream(scratch.Path("secret")) << "x";
  fs::permissions(scratch.Path("secret"), fs::perms::none);
  EXPECT_FALSE(platform::ReadRegularFilePrefix(scratch.Path("secret"), 10).has_value());
}

}  // namespace
