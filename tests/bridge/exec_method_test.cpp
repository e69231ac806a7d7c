// ExecMethod: tokens, finalize, and records kept alive by a call in progress.
#include <gtest/gtest.h>

#include "agent/bridge/idle_modules.h"
#include "agent/bridge/module_records.h"
#include "bridge_fixture.h"
#include "platform/tick_counter.h"

namespace bridge_test {
namespace {

// Answers ExecMethod gives in these tests: kNoToken when the token field is absent or reads as
// zero, kUnknown when no record holds the token, and kFinalized after a finalize that found its
// record.
const std::string kNoToken = "||-1||沒有指定 DllToken, 無法執行||";
const std::string kUnknown = "||-1||OKKK||";
const std::string kFinalized = "||0||Finalized||";

class ExecMethod : public BridgeTest {};

// The module is loaded at tick 12, so its token is "12". The cases run in order: "+12x" reads as
// 12 and finalizes it, which is why the plain "12" after it gets kUnknown.
TEST_F(ExecMethod, TokensAreReadLikeAtoi) {
  InstallModules();
  LoadCardModule(12);
  // Only log lines written after this mark are counted, so lines from loading the module are left
  // out.
  const size_t mark = LogSize();
  const std::pair<std::string, std::string> cases[] = {
      {"ExecMethod=finalize", kNoToken},
      {"ExecMethod=finalize&DLLToken=", kNoToken},
      {"ExecMethod=finalize&DLLToken=abc", kNoToken},
      {"ExecMethod=finalize&DLLToken=0", kNoToken},
      {"ExecMethod=finalize&DLLToken=%31%32", kNoToken},  // tokens are not decoded
      {"ExecMethod=finalize&DLLToken=13", kUnknown},
      {"ExecMethod=finalize&DLLToken=99999999999", kUnknown},
      {"ExecMethod=finalize&DLLToken=+12x", kFinalized},
      {"ExecMethod=finalize&DLLToken=12", kUnknown},
  };
  std::vector<std::string> queries, expected;
  for (const auto& [query, body] : cases) {
    queries.push_back(query);
    expected.push_back(body);
  }
  EXPECT_EQ(AskAll(queries), expected);
  // Each of the five kNoToken cases logs the error line once. The unknown and finalized cases
  // never log it, so exactly 5 proves both.
  size_t noTokenLines = 0;
  for (const std::string& line : LogFrom(mark)) {
    noTokenLines += line == "ERROR - 沒有指定 DllToken, 無法執行";
  }
  EXPECT_EQ(noTokenLines, 5u);
}

TEST_F(ExecMethod, RoutesByModuleKindAndRefreshesTheLastUse) {
  // With true the login module can be loaded too, as the InitDLL=Quillomat below needs.
  InstallModules(true);
  const std::string card = LoadCardModule(1000);
  platform::SetTickCountForTesting(2000);
  // The token InitDLL hands out is the tick at load time, so the login record answers to "2000".
  const std::string login = "2000";
  ASSERT_EQ(Ask("InitDLL=Quillomat"), "||0||" + login + "||");
  // Every call below happens at tick 9000, so any record a call reached shows lastUseTick 9000.
  platform::SetTickCountForTesting(9000);
  // The same GetVersion that the card module answers gives "||-1||null||" on the login record.
  EXPECT_EQ(
      AskAll({"ExecMethod=GetCardStatus&DLLToken=" + card, "ExecMethod=GetVersion&DLLToken=" + card,
              "ExecMethod=GetVersion&DLLToken=" + login}),
      (std::vector<std::string>{"||0||-5||", "||0||1.2.0.0||", "||-1||null||"}));
  EXPECT_EQ(Slot(0)->lastUseTick, 9000u);
  // The login record is refreshed although its call answered -1, so reaching the record counts as
  // a use.
  EXPECT_EQ(Slot(1)->lastUseTick, 9000u);
  // Each call counts itself in and out, so none remain in progress once all have returned.
  EXPECT_EQ(Slot(0)->callsInProgress, 0);
}

TEST_F(ExecMethod, FinalizeReleasesTheModuleAndDeletesItsCopyOnce) {
  InstallModules();
  // Past about 24.8 days of uptime the tick reads as a negative token.
  const std::string token = LoadCardModule(static_cast<uint32_t>(-2147000000));
  EXPECT_EQ(token, "-2147000000");
  // The copy's path is taken now, because finalize empties the slot.
  const std::u16string copy = Slot(0)->copyPath;
  ASSERT_TRUE(IsLoaded(copy));

  // The second finalize finds no record under the token, so it gets kUnknown.
  EXPECT_EQ(
      AskAll({"ExecMethod=finalize&DLLToken=" + token, "ExecMethod=finalize&DLLToken=" + token}),
      (std::vector<std::string>{kFinalized, kUnknown}));
  ASSERT_EQ(frame->PluginTable.size(), 1u);  // slots are emptied, never removed
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_FALSE(IsLoaded(copy));
  // The private copy on disk is deleted along with the unload.
  EXPECT_TRUE(Copies().empty());
}

TEST_F(ExecMethod, AFinalizeDuringACallWaitsForTheCallToReturn) {
  InstallModules();
  const std::string token = LoadCardModule(3000);
  PluginModule* record = Slot(0);
  const std::u16string copy = record->copyPath;
  {
    // A call into the module that waits in a modal loop, which serves the finalize.
    ModuleCall call(*frame, *record);
    // Finalize answers at once, and the token stops reaching the record straight away: the next
    // query gets kUnknown although the record still sits in its slot.
    EXPECT_EQ(AskAll({"ExecMethod=finalize&DLLToken=" + token, "ExecMethod=x&DLLToken=" + token}),
              (std::vector<std::string>{kFinalized, kUnknown}));
    EXPECT_EQ(Slot(0), record);
    // The unload and the deletion of the copy wait, because the module's code is still on the
    // stack.
    EXPECT_NE(record->moduleHandle, nullptr);
    EXPECT_TRUE(IsLoaded(copy));
    EXPECT_EQ(Copies().size(), 1u);
  }
  // Ending the last call finishes the deferred finalize: the slot is emptied, the module unloaded
  // and the copy deleted.
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_FALSE(IsLoaded(copy));
  EXPECT_TRUE(Copies().empty());
}

TEST_F(ExecMethod, TheSweepDuringACallReleasesWhenTheLastCallReturns) {
  InstallModules();
  // Limit of 1 minute, so 60001 ms idle is 1 ms beyond it.
  frame->ServiceWaitMinutes = 1;
  LoadCardModule(3000);
  PluginModule* record = Slot(0);
  const std::u16string copy = record->copyPath;
  // The outer call is on the heap so it can be ended after the nested one, in the middle of the
  // test.
  auto outer = std::make_unique<ModuleCall>(*frame, *record);
  const size_t mark = LogSize();
  {
    ModuleCall nested(*frame, *record);
    platform::AdvanceTickCountForTesting(60001);
    ExpireIdleModules(*frame);
    // The second sweep logs nothing, because the record was already marked expired by the first.
    ExpireIdleModules(*frame);  // found once
    EXPECT_EQ(LogFrom(mark),
              std::vector<std::string>{"- 偵測到服務作業已過期, DLL Handle = 3000(0x00000BB8)"});
    EXPECT_TRUE(IsLoaded(copy));
  }
  EXPECT_TRUE(IsLoaded(copy));  // the outer call is still running
  EXPECT_EQ(Copies().size(), 1u);
  outer.reset();
  // Unlike finalize, the sweep keeps the record in its slot with a null handle, so its token still
  // finds it later.
  EXPECT_EQ(Slot(0), record);  // released, not dropped
  EXPECT_EQ(record->moduleHandle, nullptr);
  EXPECT_FALSE(IsLoaded(copy));
  EXPECT_TRUE(Copies().empty());
}

// The PIN goes to the module, but no line of the log shows it: not the request text, not the
// request line, not the parameters.
TEST_F(ExecMethod, PinsNeverReachTheLog) {
  InstallModules(true);
  const std::string card = LoadCardModule(500);
  const size_t mark = LogSize();
  EXPECT_EQ(AskAll({"ExecMethod=VerifyANPin&DLLToken=" + card + "&Param1=1234",
                    "ExecMethod=ChangeANPin&DLLToken=" + card + "&Param1=1234&Param2=5678"}),
            (std::vector<std::string>{"||0||1005||", "||0||1004||"}));
  const auto lines = LogFrom(mark);
  // Without this check an empty log would pass the loop below with no assertion run.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    EXPECT_EQ(line.find("5678"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace bridge_test
