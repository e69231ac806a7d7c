// Idle modules: the sweep, the drop by ExecMethod, and new limits from the options.
#include <gtest/gtest.h>

#include "agent/bridge/idle_modules.h"
#include "agent/bridge/module_records.h"
#include "bridge_fixture.h"
#include "platform/tick_counter.h"

namespace bridge_test {
namespace {

// One minute in tick milliseconds.
constexpr uint32_t kMinute = 60000;

class ModuleExpiry : public BridgeTest {
 protected:
  // Moves the clock on and runs the idle sweep; true when the first record is still loaded.
  bool LoadedAfter(uint32_t milliseconds) {
    platform::AdvanceTickCountForTesting(milliseconds);
    ExpireIdleModules(*frame);
    // This reads Slot(0), so it relies on the sweep never emptying a slot.
    return Slot(0)->moduleHandle != nullptr && IsLoaded(Slot(0)->copyPath);
  }
};

TEST_F(ModuleExpiry, TheSweepReleasesAnIdleModuleAndExecMethodDropsItsRecord) {
  InstallModules();
  frame->ServiceWaitMinutes = 1;
  const std::string token = LoadCardModule(5000);
  // With a 1-minute limit, exactly 60000 ms idle is not beyond it. Nothing is logged yet, and one
  // more millisecond expires the module.
  EXPECT_TRUE(LoadedAfter(kMinute));
  EXPECT_EQ(LoggedValue("偵測到服務作業已過期, DLL Handle"), "");
  EXPECT_FALSE(LoadedAfter(1));
  // The handle is shown as token 5000 and its hex, 0x1388.
  EXPECT_EQ(LoggedValue("偵測到服務作業已過期, DLL Handle"), "5000(0x00001388)");
  EXPECT_TRUE(Copies().empty());
  ASSERT_NE(Slot(0), nullptr);  // the record waits for its token

  // The first call with the token after the release answers kUnknown and empties the slot.
  EXPECT_EQ(Ask("ExecMethod=GetDllVersion&DLLToken=" + token), "||-1||OKKK||");
  EXPECT_EQ(Slot(0), nullptr);
}

TEST_F(ModuleExpiry, TheSweepFreesTheModuleReadBufferOnceItIsUnused) {
  InstallModules();
  LoadCardModule(5000);
  EXPECT_GT(frame->ModuleReadBuffer.capacity, 0u);
  // The buffer is kept until kModuleBufferKeepMs has passed since its last use, and freed on the
  // first sweep at exactly that age.
  platform::AdvanceTickCountForTesting(kModuleBufferKeepMs - 1);
  ExpireIdleModules(*frame);
  EXPECT_GT(frame->ModuleReadBuffer.capacity, 0u) << "kept for the next InitDLL";
  platform::AdvanceTickCountForTesting(1);
  ExpireIdleModules(*frame);
  EXPECT_EQ(frame->ModuleReadBuffer.capacity, 0u);
  EXPECT_EQ(frame->ModuleReadBuffer.data, nullptr);
}

TEST_F(ModuleExpiry, AnExpiredModuleNotYetSweptIsReleasedWhenDropped) {
  InstallModules();
  frame->ServiceWaitMinutes = 1;
  const std::string token = LoadCardModule(5000);
  const std::u16string copy = Slot(0)->copyPath;
  // Expired by 1 ms but never swept. ExecMethod checks the expiry itself, then releases the module
  // and drops the record in one step.
  platform::AdvanceTickCountForTesting(kMinute + 1);
  EXPECT_EQ(Ask("ExecMethod=GetDllVersion&DLLToken=" + token), "||-1||OKKK||");
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_FALSE(IsLoaded(copy));
  EXPECT_TRUE(Copies().empty());
}

TEST_F(ModuleExpiry, ALimitOfZeroOrLessNeverExpires) {
  InstallModules();
  // A limit of 0 and a negative one.
  for (const int32_t minutes : {0, -5}) {
    frame->ServiceWaitMinutes = minutes;
    const std::string token = LoadCardModule(5000);
    // 40 days is 3456000000 ms, which still fits in the 32-bit counter.
    EXPECT_TRUE(LoadedAfter(40u * 24 * 60 * kMinute)) << minutes;
    EXPECT_EQ(Ask("ExecMethod=finalize&DLLToken=" + token), "||0||Finalized||") << minutes;
    // The table is cleared so that the next pass's record is Slot(0) again.
    frame->PluginTable.clear();
  }
}

TEST_F(ModuleExpiry, IdleTimeIsMeasuredAcrossTheCounterWrap) {
  InstallModules();
  frame->ServiceWaitMinutes = 1;
  // Loaded at 4294967286. After 5 ms it is 4294967291; after a further 30000 ms the counter has
  // wrapped and idle time is 30005 ms.
  LoadCardModule(0xFFFFFFF6);  // ten milliseconds before the wrap
  EXPECT_TRUE(LoadedAfter(5));
  EXPECT_TRUE(LoadedAfter(30000));  // now past the wrap
  // Idle time is now exactly 60000 ms, not beyond the limit, so the next millisecond expires it.
  EXPECT_TRUE(LoadedAfter(kMinute - 30005));
  EXPECT_FALSE(LoadedAfter(1));
  // The token is logged as a signed value, -10.
  EXPECT_EQ(LoggedValue("偵測到服務作業已過期, DLL Handle"), "-10(0xFFFFFFF6)");
}

TEST_F(ModuleExpiry, ANewLimitReachesOnlyModulesThatHaveNotExpired) {
  InstallModules();
  frame->ServiceWaitMinutes = 1;
  LoadCardModule(1000);
  platform::AdvanceTickCountForTesting(kMinute + 1);
  // The first record is already 60001 ms idle, expired though not yet swept. The second is loaded
  // at 61001.
  const std::string fresh = LoadCardModule(1000 + kMinute + 1);
  // A limit of 0 is ignored, so the fresh record keeps its 1 minute.
  ApplyIdleLimit(*frame, 0);  // not a wait time: changes nothing
  EXPECT_EQ(Slot(1)->idleMinutes, 1);

  platform::AdvanceTickCountForTesting(10);
  ApplyIdleLimit(*frame, 5);
  // An expired record keeps its old limit and last use; a live one takes the new limit and counts
  // as used now, at 61011.
  EXPECT_EQ(Slot(0)->idleMinutes, 1);
  EXPECT_EQ(Slot(0)->lastUseTick, 1000u);
  EXPECT_EQ(Slot(1)->idleMinutes, 5);
  EXPECT_EQ(Slot(1)->lastUseTick, 1000 + kMinute + 11);

  // Two more minutes are within the fresh record's 5, so only the first module is released and one
  // copy remains.
  platform::AdvanceTickCountForTesting(2 * kMinute);
  ExpireIdleModules(*frame);
  EXPECT_EQ(Slot(0)->moduleHandle, nullptr);
  EXPECT_NE(Slot(1)->moduleHandle, nullptr);
  EXPECT_EQ(Copies().size(), 1u);
}

}  // namespace
}  // namespace bridge_test
