/*
 * Checks the platform file helpers on real files in a ScratchFolder: slash folding, existence and
 * directory tests, deletion, wildcard listing and whole-file reading. WriteFile makes each fixture
 * in binary mode before the helper under test reads it, so the bytes read back are the ones
 * written.
 */
#include "platform/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace {

using platform_test::ScratchFolder;
using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

// More than one copy chunk, with zero bytes and every byte value.
Bytes PatternBytes(size_t size) {
  Bytes content(size);
  for (size_t i = 0; i < size; ++i) {
    // The i / 256 term shifts the pattern by one for each 256 bytes: i = 255 gives 1785, stored as
    // 249, and i = 256 gives 1793, stored as 1.
    content[i] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  return content;
}

// Each run of slashes becomes one slash, a leading or trailing slash is kept, and an empty path
// stays empty.
TEST(NormalizePath, FoldsRunsOfSlashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/", "/"}, {"//a///b//", "/a/b/"}, {"a//b", "a/b"}, {"/a/b", "/a/b"},
  };
  for (const auto& [path, normal] : cases) {
    EXPECT_EQ(platform::NormalizePath(path), normal) << path;
  }
}

TEST(FileHelpers, ExistsIsDirectoryAndDelete) {
  const ScratchFolder scratch;
  const std::string file = scratch.Path("file");
  WriteFile(file, {1});

  EXPECT_TRUE(platform::PathExists(file));
  EXPECT_FALSE(platform::IsDirectory(file));
  EXPECT_TRUE(platform::PathExists(scratch.path()));
  // A trailing run of slashes still names the directory.
  EXPECT_TRUE(platform::IsDirectory(scratch.path() + "//"));
  EXPECT_FALSE(platform::DeleteFileAt(scratch.path()));  // folders are not files

  EXPECT_TRUE(platform::DeleteFileAt(file));
  EXPECT_FALSE(platform::PathExists(file));
  EXPECT_FALSE(platform::IsDirectory(file));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(platform::DeleteFileAt(file));
}

TEST(FindFiles, ReturnsMatchingNamesWithoutDots) {
  const ScratchFolder scratch;
  // "*" also lists names starting with a dot, and a folder matching the pattern is listed like a
  // file.
  for (const char* name : {"OSTRABEL.dll-1", "OSTRABEL.dll-2", "other", ".hidden"}) {
    WriteFile(scratch.Path(name), {});
  }
  std::filesystem::create_directory(scratch.Path("OSTRABEL.dll-folder"));

  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(sorted(platform::FindFiles(scratch.path(), "OSTRABEL.dll-*")),
            (Names{"OSTRABEL.dll-1", "OSTRABEL.dll-2", "OSTRABEL.dll-folder"}));
  EXPECT_EQ(sorted(platform::FindFiles(scratch.path() + "/", "*")),
            (Names{".hidden", "OSTRABEL.dll-1", "OSTRABEL.dll-2", "OSTRABEL.dll-folder", "other"}));
  EXPECT_EQ(platform::FindFiles(scratch.path(), "none*"), Names{});
  // A missing folder gives an empty list, not a failure.
  EXPECT_EQ(platform::FindFiles(scratch.Path("missing"), "*"), Names{});
}

TEST(ReadFileBytes, ReadsWholeContentOrNothing) {
  const ScratchFolder scratch;
  // 70000 bytes need more than one copy chunk.
  const Bytes content = PatternBytes(70000);
  WriteFile(scratch.Path("data"), content);
  WriteFile(scratch.Path("empty"), {});

  EXPECT_EQ(platform::ReadFileBytes(scratch.Path("data")), content);
  EXPECT_EQ(platform::ReadFileBytes(scratch.Path("empty")), Bytes{});
  EXPECT_EQ(platform::ReadFileBytes(scratch.Path("missing")), std::nullopt);
  // Missing files and directories give nullopt, while an empty file gives an empty vector, so
  // callers can tell the two apart.
  EXPECT_EQ(platform::ReadFileBytes(scratch.path()), std::nullopt);
  // Files of /proc report size 0 yet have content.
  const auto status = platform::ReadFileBytes("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->empty());
}

}  // namespace
