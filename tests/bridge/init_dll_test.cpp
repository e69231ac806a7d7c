// InitDLL: choosing, verifying, copying and loading a module under a token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

#include "agent/log/log_store.h"
#include "bridge_fixture.h"
#include "platform/text_conversion.h"
#include "platform/tick_counter.h"

namespace bridge_test {
namespace {

// Answer to InitDLL when the module file fails verification. Every failure case below shares it,
// and so does the updated-list test.
const std::string kVerifyFailed = "||-1||驗證 DLL 檔失敗||";

class InitDll : public BridgeTest {};

TEST_F(InitDll, OnlyTheTwoPrefixesChooseAModule) {
  // All accepted names are loaded at tick 7000, so each one answers with token 7000.
  InstallModules(true);
  platform::SetTickCountForTesting(7000);
  // The prefix match is case-sensitive, and whatever follows a matched prefix is ignored.
  // "DorVIKAxyz" still chooses DorVIKA.dll, while "dorvika", "QuillomaT" and the too-short "Dor"
  // are refused.
  struct Case {
    const char* name;
    const char* fileName;  // null: refused
    int32_t kind;
  } cases[] = {
      {"DorVIKA", "DorVIKA.dll", kCardModuleKind},
      {"DorVIKA.dll", "DorVIKA.dll", kCardModuleKind},
      {"DorVIKAxyz", "DorVIKA.dll", kCardModuleKind},
      {"Quillomat", "Quillomat.dll", kLoginModuleKind},
      {"dorvika", nullptr, 0},
      {"Dor", nullptr, 0},
      {"QuillomaT", nullptr, 0},
  };
  for (const Case& c : cases) {
    // The size is taken per case, so a refused name is shown to add no slot and an accepted one
    // exactly one.
    const size_t tableSize = frame->PluginTable.size();
    const std::string body = Ask(std::string("InitDLL=") + c.name);
    if (c.fileName == nullptr) {
      EXPECT_EQ(body, "||-1||無效的 DLL 檔名||") << c.name;
      EXPECT_EQ(frame->PluginTable.size(), tableSize) << c.name;
      continue;
    }
    EXPECT_EQ(body, "||0||7000||") << c.name;
    // The file name logged is the prefix's own file, whatever the name asked for.
    EXPECT_EQ(LoggedValue("即將載入 DLL 檔名"), c.fileName) << c.name;
    ASSERT_EQ(frame->PluginTable.size(), tableSize + 1) << c.name;
    // The newest slot is the last one, and its kind follows the prefix.
    EXPECT_EQ(frame->PluginTable.back()->moduleKind, c.kind) << c.name;
  }
}

TEST_F(InitDll, LoadsAPrivateCopyAndLogsEachStep) {
  InstallModules();
  platform::SetTickCountForTesting(123456);
  // The record takes its idle limit from this option at load time, as idleMinutes 7 shows below.
  frame->ServiceWaitMinutes = 7;
  const size_t mark = LogSize();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), "||0||123456||");

  const auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  // Only the copy's file name is kept, without the temporary folder; it is the name the log shows.
  const std::string copyName = copies[0].substr(home.tmp().size());
  EXPECT_TRUE(std::regex_match(
      copyName, std::regex("OSTRABEL\\.dll-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                           "[0-9A-F]{12}")));
  // The copy holds exactly the verified bytes and is readable and writable by the owner only
  // (0600).
  EXPECT_EQ(ReadBytes(copies[0]), cardModule);
  struct stat info {};
  ASSERT_EQ(stat(copies[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_EQ(frame->PluginTable.size(), 1u);
  const PluginModule& record = *Slot(0);
  EXPECT_EQ(record.moduleKind, kCardModuleKind);
  // The record keeps the path in wide form, so the narrow path is converted before comparing.
  EXPECT_EQ(record.copyPath, platform::AnsiToWide(copies[0]));
  EXPECT_NE(record.moduleHandle, nullptr);
  EXPECT_TRUE(IsLoaded(record.copyPath));
  // A new record counts as used at the moment it was loaded.
  EXPECT_EQ(record.loadTick, 123456u);
  EXPECT_EQ(record.lastUseTick, 123456u);
  EXPECT_EQ(record.idleMinutes, 7);

  // The wait time is logged in decimal and then in eight-digit hex.
  const std::vector<std::string> steps = {
      "- 即將載入 DLL 路徑 = " + agentDirectory,
      "- 即將載入 DLL 檔名 = DorVIKA.dll",
      "- 驗證 DLL 檔成功",
      "- 即將載入 DLL TEMP 路徑 = " + home.tmp(),
      "- 即將載入 DLL TEMP 檔名 = " + copyName,
      "- 設定服務等候時間(分鐘) : = 7(0x00000007)",
      "- 執行結果 = ||0||123456||",
  };
  std::vector<std::string> logged;
  // Filtering keeps the log's own order, so this checks that each step appears and in this order,
  // while other lines in between are allowed.
  for (const std::string& line : LogFrom(mark)) {
    if (std::find(steps.begin(), steps.end(), line) != steps.end()) {
      logged.push_back(line);
    }
  }
  EXPECT_EQ(logged, steps);
}

TEST_F(InitDll, AListNameInOtherCaseChecksTheFileThatIsLoaded) {
  PutModule("DorVIKA.dll", cardModule);
  // The file on disk is named "DorVIKA.dll" and the list entry "dorvika.DLL". The entry still
  // matches, and what is checked and copied is the file actually loaded.
  WriteList({{"dorvika.DLL", cardModule}});  // list names compare case-insensitively, files do not
  LoadCardModule(4000);
  ASSERT_EQ(Copies().size(), 1u);
  EXPECT_EQ(ReadBytes(Copies()[0]), cardModule);
}

TEST_F(InitDll, AFailedCheckAnswersAndLeavesNothing) {
  // One zero byte appended, so the file no longer matches its listed check value.
  Bytes longer = cardModule;
  longer.push_back(0);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string logLine;
  } cases[] = {
      {"no list", [] {}, "ERROR - 載入 Ostrabel.ini 失敗"},
      {"not listed",
       [&] {
         PutModule("DorVIKA.dll", cardModule);
         WriteList({{"Quillomat.dll", loginModule}});
       },
       "ERROR - 驗證 DLL 檔失敗，未知的 DLL 檔 = DorVIKA.dll"},
      {"one byte longer",
       [&] {
         PutModule("DorVIKA.dll", longer);
         WriteList({{"DorVIKA.dll", cardModule}});
       },
       "ERROR - 驗證 DLL 檔失敗，驗證值不符"},
      {"listed but missing",
       [&] {
         std::remove((agentDirectory + "DorVIKA.dll").c_str());
         WriteList({{"DorVIKA.dll", cardModule}});
       },
       "ERROR - 驗證 DLL 檔失敗，驗證值不符"},
  };
  for (const Case& c : cases) {
    c.arrange();
    const size_t mark = LogSize();
    EXPECT_EQ(Ask("InitDLL=DorVIKA"), kVerifyFailed) << c.what;
    const auto lines = LogFrom(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end()) << c.what;
    // A failed check leaves no copy and no slot behind.
    EXPECT_TRUE(Copies().empty()) << c.what;
    EXPECT_TRUE(frame->PluginTable.empty()) << c.what;
  }
}

// As installed: the list has long settled, so InitDLL keeps what it read; a deployer's update
// still takes effect on the very next InitDLL.
TEST_F(InitDll, AnUpdatedListTakesEffectAtOnceWhileASettledOneIsReadOnce) {
  InstallModules(true);
  // The 3.2 s wait leaves the installed list older than the loads that follow. After the two
  // loads, fileReads shows the list was read only once.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  LoadCardModule(4000);
  LoadCardModule(4001);
  EXPECT_EQ(frame->VerificationList.fileReads, 1);

  // Rewriting the list makes the next InitDLL read it again (fileReads 2) and find DorVIKA.dll no
  // longer listed.
  WriteList({{"Quillomat.dll", loginModule}});
  const size_t mark = LogSize();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), kVerifyFailed);
  const auto lines = LogFrom(mark);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "ERROR - 驗證 DLL 檔失敗，未知的 DLL 檔 = DorVIKA.dll"),
      lines.end());
  EXPECT_EQ(frame->VerificationList.fileReads, 2);
}

TEST_F(InitDll, TwoLoadsGiveTwoCopiesAndTwoTokensEvenInOneTick) {
  InstallModules();
  platform::SetTickCountForTesting(5000);
  // Two loads in one tick share token 5000, yet each gets its own copy and slot; one tick later
  // the token is 5001.
  EXPECT_EQ(AskAll({"InitDLL=DorVIKA", "InitDLL=DorVIKA"}),
            (std::vector<std::string>{"||0||5000||", "||0||5000||"}));
  platform::AdvanceTickCountForTesting(1);
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), "||0||5001||");
  ASSERT_EQ(Copies().size(), 3u);
  ASSERT_EQ(frame->PluginTable.size(), 3u);
  const std::u16string first = Slot(0)->copyPath;
  const std::u16string second = Slot(1)->copyPath;
  for (const auto& slot : frame->PluginTable) {
    EXPECT_TRUE(IsLoaded(slot->copyPath));
  }

  // A shared token reaches the lowest slot first; each token reaches its own record.
  EXPECT_EQ(Ask("ExecMethod=finalize&DLLToken=5000"), "||0||Finalized||");
  // Only the first of the two 5000 slots is emptied; the second still holds its module and the
  // same token.
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_NE(Slot(1), nullptr);
  EXPECT_FALSE(IsLoaded(first));
  EXPECT_TRUE(IsLoaded(second));
  EXPECT_EQ(Ask("ExecMethod=finalize&DLLToken=5001"), "||0||Finalized||");
  EXPECT_EQ(Slot(2), nullptr);
  // Only the second load's copy remains on disk.
  EXPECT_EQ(Copies(), std::vector<std::string>{platform::WideToAnsi(second)});
}

// Forwards to the real viewer and acts once the log shows the check has passed.
class ActAfterCheck : public LogView {
 public:
  // The viewer it wraps must outlive it.
  ActAfterCheck(LogView& inner, std::function<void()> act) : inner_(inner), act_(std::move(act)) {}
  bool IsClearEnabled() const override { return inner_.IsClearEnabled(); }
  void EnableClear() override { inner_.EnableClear(); }
  // The real viewer is updated first, then the action runs. It runs only for the entry ending with
  // the success line, including its CRLF.
  void EntriesChanged(const std::deque<std::string>& entries) override {
    inner_.EntriesChanged(entries);
    if (act_ && entries.back().ends_with(" - 驗證 DLL 檔成功\r\n")) {
      // The action is cleared as it is taken, so it runs at most once even if more entries follow.
      std::exchange(act_, nullptr)();
    }
  }

 private:
  LogView& inner_;
  std::function<void()> act_;
};

TEST_F(InitDll, AFileSwappedAfterTheCheckIsNotWhatGetsLoaded) {
  InstallModules();
  LogView* viewer = frame->LogViewer;
  // After the check passes, the file on disk is replaced with the login module's bytes.
  ActAfterCheck swap(*viewer, [&] { PutModule("DorVIKA.dll", loginModule); });
  frame->LogViewer = &swap;
  const std::string body = Ask("InitDLL=DorVIKA");
  // The frame's viewer is put back before the local wrapper goes out of scope.
  frame->LogViewer = viewer;

  EXPECT_EQ(ReadBytes(agentDirectory + "DorVIKA.dll"), loginModule);  // the swap happened
  EXPECT_TRUE(body.starts_with("||0||")) << body;
  const auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  // The copy still holds the card module's bytes, so the loaded copy comes from the bytes that
  // were checked and not from a fresh read of the swapped file.
  EXPECT_EQ(ReadBytes(copies[0]), cardModule);
}

TEST_F(InitDll, ACopyThatDoesNotLoadStillGetsAToken) {
  // Bytes that are listed and so pass the check, but that the loader cannot load.
  const Bytes notAModule = {'n', 'o', 't', ' ', 'E', 'L', 'F'};
  PutModule("DorVIKA.dll", notAModule);
  WriteList({{"DorVIKA.dll", notAModule}});
  const size_t mark = LogSize();
  const std::string token = LoadCardModule(9000);
  ASSERT_EQ(frame->PluginTable.size(), 1u);
  // The failed load still leaves a record, with a null handle, and a copy on disk.
  EXPECT_EQ(Slot(0)->moduleHandle, nullptr);
  ASSERT_EQ(Copies().size(), 1u);

  // The loader's reason, which names the copy, follows the copy's name in a line of its own.
  const auto lines = LogFrom(mark);
  const auto named = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("即將載入 DLL TEMP 檔名") != std::string::npos;
  });
  ASSERT_NE(named, lines.end());
  ASSERT_NE(std::next(named), lines.end());
  // The copy's name is whatever follows the last '/'.
  const std::string copyName = Copies()[0].substr(Copies()[0].rfind('/') + 1);
  EXPECT_NE(std::next(named)->find("dlopen"), std::string::npos) << *std::next(named);
  EXPECT_NE(std::next(named)->find(copyName), std::string::npos) << *std::next(named);

  // A method on the unloaded record answers "||-1||null||", but finalize still works and deletes
  // the copy.
  EXPECT_EQ(AskAll({"ExecMethod=GetDllVersion&DLLToken=" + token,
                    "ExecMethod=finalize&DLLToken=" + token}),
            (std::vector<std::string>{"||-1||null||", "||0||Finalized||"}));
  EXPECT_TRUE(Copies().empty());
}

TEST_F(InitDll, WithoutATemporaryFolderNothingIsLoaded) {
  InstallModules();
  // An empty temporary folder leaves nowhere to put the copy, so InitDLL refuses before adding a
  // slot.
  frame->TempDirectory.clear();
  EXPECT_EQ(Ask("InitDLL=DorVIKA"), "||-1||指定的 DLL 無法載入||");
  EXPECT_TRUE(frame->PluginTable.empty());
}

}  // namespace
}  // namespace bridge_test
