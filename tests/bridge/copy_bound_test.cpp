// The bound on module copies: however many InitDLL requests come, each module file has at most
// kMaxCopiesPerModule copies on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "agent/bridge/module_records.h"
#include "bridge_fixture.h"
#include "platform/text_conversion.h"
#include "platform/tick_counter.h"

namespace bridge_test {
namespace {

const std::string kUnknown = "||-1||OKKK||";
const std::string kCannotLoad = "||-1||指定的 DLL 無法載入||";

class CopyBound : public BridgeTest {
 protected:
  // Loads the card module kMaxCopiesPerModule times at ticks first, first + 1, ...
  std::vector<std::string> FillCardCopies(uint32_t first) {
    std::vector<std::string> tokens;
    for (uint32_t i = 0; i < kMaxCopiesPerModule; ++i) {
      tokens.push_back(LoadCardModule(first + i));
    }
    return tokens;
  }

  bool OnDisk(const PluginModule& record) const {
    const auto copies = Copies();
    return std::find(copies.begin(), copies.end(), platform::WideToAnsi(record.copyPath)) !=
           copies.end();
  }
};

TEST_F(CopyBound, ALoadBeyondTheBoundReleasesTheLeastRecentlyUsedCopyOfThatModule) {
  InstallModules(true);
  platform::SetTickCountForTesting(500);
  ASSERT_EQ(Ask("InitDLL=Quillomat"), "||0||500||");
  const PluginModule* login = Slot(0);
  const std::vector<std::string> tokens = FillCardCopies(1000);
  ASSERT_EQ(Copies().size(), kMaxCopiesPerModule + 1);

  // The first card copy is used again, so the second is now the one used longest ago; the login
  // module, older still, is another file and keeps its copy.
  platform::SetTickCountForTesting(2000);
  ASSERT_EQ(Ask("ExecMethod=GetVersion&DLLToken=" + tokens[0]), "||0||1.2.0.0||");
  const PluginModule* second = Slot(2);
  const std::u16string secondCopy = second->copyPath;
  platform::SetTickCountForTesting(3000);
  const size_t mark = LogSize();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), "||0||3000||");

  const auto lines = LogFrom(mark);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "- DLL 副本已達上限, 釋放最久未使用的 DLL Handle = 1001(0x000003E9)"),
            lines.end());
  EXPECT_EQ(Copies().size(), kMaxCopiesPerModule + 1);
  EXPECT_EQ(Slot(2), nullptr);
  EXPECT_FALSE(IsLoaded(secondCopy));
  EXPECT_EQ(AskAll({"ExecMethod=GetVersion&DLLToken=" + tokens[1],
                    "ExecMethod=GetVersion&DLLToken=" + tokens[0],
                    "ExecMethod=GetVersion&DLLToken=3000"}),
            (std::vector<std::string>{kUnknown, "||0||1.2.0.0||", "||0||1.2.0.0||"}));
  EXPECT_EQ(Slot(0), login);
  EXPECT_TRUE(OnDisk(*login));
}

TEST_F(CopyBound, AFloodOfLoadsNeverHoldsMoreCopiesThanTheBound) {
  InstallModules();
  for (uint32_t i = 0; i < 3 * kMaxCopiesPerModule; ++i) {
    platform::SetTickCountForTesting(100 + i);
    ASSERT_TRUE(Ask("InitDLL=DorVIKA").starts_with("||0||")) << i;
    ASSERT_LE(Copies().size(), kMaxCopiesPerModule) << i;
  }
  // The copies on disk are exactly those of the newest loads, each still answering.
  std::vector<std::string> expected;
  for (const auto& slot : frame->PluginTable) {
    if (slot != nullptr) {
      EXPECT_GE(slot->loadTick, 100 + 2 * kMaxCopiesPerModule);
      EXPECT_TRUE(IsLoaded(slot->copyPath));
      expected.push_back(platform::WideToAnsi(slot->copyPath));
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Copies(), expected);
}

// Calls waiting in PIN prompts keep their modules; when every copy is inside one, a further load
// is refused rather than going beyond the bound, and succeeds again once a call has returned.
TEST_F(CopyBound, WhenEveryCopyIsInsideACallTheNextLoadIsRefused) {
  InstallModules();
  FillCardCopies(1000);
  std::vector<std::unique_ptr<ModuleCall>> calls;
  for (const auto& slot : frame->PluginTable) {
    calls.push_back(std::make_unique<ModuleCall>(*frame, *slot));
  }
  platform::SetTickCountForTesting(5000);
  const size_t mark = LogSize();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), kCannotLoad);
  const auto lines = LogFrom(mark);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR - DLL 副本已達上限且皆在執行中, 無法載入"),
            lines.end());
  EXPECT_EQ(Copies().size(), kMaxCopiesPerModule);
  EXPECT_EQ(frame->PluginTable.size(), kMaxCopiesPerModule);

  // The newest copy is the only one free: it goes, though others have been idle longer.
  PluginModule* newest = Slot(kMaxCopiesPerModule - 1);
  const std::u16string newestCopy = newest->copyPath;
  calls.back().reset();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), "||0||5000||");
  EXPECT_EQ(Slot(kMaxCopiesPerModule - 1), nullptr);
  EXPECT_FALSE(IsLoaded(newestCopy));
  EXPECT_EQ(Copies().size(), kMaxCopiesPerModule);
  calls.clear();
}

}  // namespace
}  // namespace bridge_test
