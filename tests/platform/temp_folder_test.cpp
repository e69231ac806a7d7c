/*
 * Tests how the per-user temporary and runtime folders are chosen from the environment.
 * UserTempFolder takes $TMPDIR, with a trailing slash, only when it is an existing folder that no
 * other user can add files to. Otherwise it makes or reuses a 0700 folder under $XDG_CACHE_HOME or
 * $HOME/.cache, and it gives an empty string when an existing one there fails the same ownership
 * and mode checks. UserRuntimeFolder takes $XDG_RUNTIME_DIR or makes a per-uid folder under
 * $TMPDIR. Each ScopedEnvironment holds only for its block, so each call sees only the variables
 * set for it.
 */
#include "platform/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_folder.h"

namespace {

using platform_test::ScopedEnvironment;
using platform_test::ScratchFolder;

// Masks st_mode down to the permission, setuid, setgid and sticky bits so that file-type bits stay
// out of comparisons. A failed stat is reported and gives 0, because info is zero-initialized.
mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(UserTempFolder, APrivateTmpdirIsTakenWithASlash) {
  const ScratchFolder scratch;
  const std::string folder = scratch.Path("tmp");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Both forms must give the same result, so the slash is added only when it is missing.
  for (const std::string& value : {folder, folder + "/"}) {
    const ScopedEnvironment tmpdir("TMPDIR", value.c_str());
    EXPECT_EQ(platform::UserTempFolder(), folder + "/");
  }
}

// A $TMPDIR where another user could put or swap files gives way to the private folder.
TEST(UserTempFolder, TmpdirIsUsedOnlyWhereNoOtherUserCanPutFiles) {
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // 0: whoever runs the test
    bool used;
  };
  constexpr uid_t kOther = 65534;
  // The rule this table encodes: a write bit for group or others refuses our folder unless the
  // sticky bit is set, and another user's folder is refused whatever its mode.
  const Case cases[] = {
      {"ours, private", 0700, 0, true},
      {"ours, readable by others", 0755, 0, true},
      {"ours, group-writable", 0770, 0, false},
      {"ours, world-writable", 0777, 0, false},
      {"ours, sticky and world-writable", 01777, 0, true},
      {"another user's", 0755, kOther, false},
      {"another user's, world-writable", 0777, kOther, false},
      {"another user's, sticky and world-writable", 01777, kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != 0 && geteuid() != 0) {
      continue;  // only root can give a folder away
    }
    const ScratchFolder scratch;
    const std::string folder = scratch.Path("tmp");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const ScopedEnvironment tmpdir("TMPDIR", folder.c_str());
    const ScopedEnvironment cache("XDG_CACHE_HOME", scratch.Path("cache").c_str());
    // A refused $TMPDIR falls back to the private folder under the cache given here.
    EXPECT_EQ(platform::UserTempFolder(),
              c.used ? folder + "/" : scratch.Path("cache/ostrabel/tmp/"));
  }
}

TEST(UserTempFolder, AMissingTmpdirOrAFileThereGivesWayToThePrivateFolder) {
  const ScratchFolder scratch;
  const std::string file = scratch.Path("file");
  // creat makes a plain file. Wrapping it in close checks that the descriptor was valid, since
  // close(-1) fails.
  ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
  const ScopedEnvironment cache("XDG_CACHE_HOME", scratch.Path("cache").c_str());
  for (const std::string& value : {scratch.Path("missing"), file}) {
    const ScopedEnvironment tmpdir("TMPDIR", value.c_str());
    EXPECT_EQ(platform::UserTempFolder(), scratch.Path("cache/ostrabel/tmp/")) << value;
  }
}

// The usual /tmp: root's, sticky and writable by all.
TEST(UserTempFolder, TheSystemTmpIsUsed) {
  struct stat info {};
  // Skips rather than fails where /tmp is not root's sticky, world-writable folder, since the
  // expected result depends on the host.
  if (stat("/tmp", &info) != 0 || info.st_uid != 0 || (info.st_mode & 01777) != 01777) {
    GTEST_SKIP() << "/tmp is not root's sticky folder here";
  }
  const ScopedEnvironment tmpdir("TMPDIR", "/tmp");
  EXPECT_EQ(platform::UserTempFolder(), "/tmp/");
}

TEST(UserTempFolder, WithoutTmpdirAPrivateFolderIsMadeInTheCache) {
  const ScratchFolder scratch;
  // An empty TMPDIR is treated like an unset one.
  const ScopedEnvironment tmpdir("TMPDIR", "");
  {
    const ScopedEnvironment cache("XDG_CACHE_HOME", scratch.Path("cache").c_str());
    const std::string folder = platform::UserTempFolder();
    EXPECT_EQ(folder, scratch.Path("cache/ostrabel/tmp/"));
    EXPECT_EQ(PermissionsOf(folder), 0700u);
    // The cache folder itself is also made 0700, not only the last level.
    EXPECT_EQ(PermissionsOf(scratch.Path("cache")), 0700u);
  }
  // With XDG_CACHE_HOME unset, the cache falls back to .cache under $HOME.
  const ScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
  const ScopedEnvironment home("HOME", scratch.path().c_str());
  EXPECT_EQ(platform::UserTempFolder(), scratch.Path(".cache/ostrabel/tmp/"));
}

// An existing folder is used only when it is ours and nobody else can write into it.
TEST(UserTempFolder, ExistingFolderOthersCouldWriteIsRefused) {
  struct Case {
    mode_t mode;
    bool ownedByOther;
    bool usable;
  };
  // 0702 shows that a write bit for others alone refuses the folder. 0750 shows that group read
  // and search are allowed.
  const Case cases[] = {
      {0700, false, true},  {0750, false, true}, {0770, false, false},
      {0702, false, false}, {0700, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " other owner " << c.ownedByOther);
    if (c.ownedByOther && geteuid() != 0) {
      continue;  // only root can give a folder away
    }
    const ScratchFolder scratch;
    const ScopedEnvironment tmpdir("TMPDIR", nullptr);
    const ScopedEnvironment cache("XDG_CACHE_HOME", scratch.path().c_str());
    const std::string folder = scratch.Path("ostrabel/tmp");
    ASSERT_EQ(mkdir(scratch.Path("ostrabel").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.ownedByOther) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    // A refused existing folder gives an empty string rather than any other fallback.
    EXPECT_EQ(platform::UserTempFolder(), c.usable ? folder + "/" : "");
  }
}

TEST(UserRuntimeFolder, XdgRuntimeDirIsTakenWithASlash) {
  const ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1234");
  EXPECT_EQ(platform::UserRuntimeFolder(), "/run/user/1234/");
}

TEST(UserRuntimeFolder, WithoutXdgRuntimeDirAPrivateFolderIsMade) {
  const ScratchFolder scratch;
  const ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
  const ScopedEnvironment tmpdir("TMPDIR", scratch.path().c_str());
  const std::string folder = platform::UserRuntimeFolder();
  EXPECT_EQ(folder, scratch.Path("ostrabel-runtime-" + std::to_string(geteuid()) + "/"));
  EXPECT_EQ(PermissionsOf(folder), 0700u);

  // Loosening the existing runtime folder makes the next call refuse it with an empty string,
  // instead of reusing it.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(platform::UserRuntimeFolder(), "");
}

}  // namespace
