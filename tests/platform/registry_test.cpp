// The per-user class registry file and the registry scripts that servers register with.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/file_helpers.h"
#include "platform/registry_script.h"
#include "platform/registry_store.h"
#include "scratch_folder.h"

namespace {

using platform::RegistryStore;

// Registrar script: '' stands for one quote, %MODULE% is replaced, %% gives one percent, val sets
// a named value, NoRemove keeps CLSID on unregistering and ForceRemove replaces the class key
// whole.
constexpr char kScript[] = R"(HKCR
{
	Demo.Thing = s 'Thing ''one'''
	{
		CLSID = s '{00000000-0000-0000-0000-000000000001}'
	}
	NoRemove CLSID
	{
		ForceRemove {00000000-0000-0000-0000-000000000001} = s 'Thing'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'Percent' = s '100%%'
		}
	}
}
)";

// Key made by the ForceRemove entry under CLSID.
constexpr char kClassKey[] = "CLSID\\{00000000-0000-0000-0000-000000000001}";

// An unreadable or missing file reads as an empty string.
std::string Text(const std::string& path) {
  const auto bytes = platform::ReadFileBytes(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(RegistryStore, SavedValuesReadBackWithNamesInAnyCase) {
  const platform_test::ScratchFolder folder;
  const std::string path = folder.Path("deep/er/classes.reg");
  RegistryStore store;
  // The default value, named by an empty string, holds a quote, a backslash and a line break, so
  // saving must escape them and loading must undo it.
  ASSERT_TRUE(store.SetValue("A.B\\Sub", "", "quote \" backslash \\ line\nbreak"));
  ASSERT_TRUE(store.SetValue("A.B\\Sub", "Named", "x"));
  ASSERT_TRUE(store.CreateKey("A.B\\Empty"));
  ASSERT_TRUE(store.Save(path));

  RegistryStore again;
  ASSERT_TRUE(again.Load(path));
  // Key and value names match whatever their case.
  EXPECT_EQ(again.Value("a.b\\SUB"), "quote \" backslash \\ line\nbreak");
  EXPECT_EQ(again.Value("A.B\\Sub", "named"), "x");
  EXPECT_TRUE(again.KeyExists("A.b"));  // parents exist without values
  // Subkeys are listed here in alphabetical order.
  EXPECT_EQ(again.SubKeyNames("a.b"), (std::vector<std::string>{"Empty", "Sub"}));
  // Save also makes the missing parent folders of the path.
  EXPECT_EQ(platform::FindFiles(folder.Path("deep/er"), "*"),
            std::vector<std::string>{"classes.reg"});  // no temporary file left
}

TEST(RegistryStore, RejectsBadNamesAndForeignFiles) {
  const platform_test::ScratchFolder folder;
  RegistryStore store;
  // An empty name, a leading or trailing backslash, an empty segment or a line break is refused,
  // and none of them creates a key.
  for (const char* bad : {"", "\\Lead", "Trail\\", "Two\\\\Bars", "Line\nBreak"}) {
    EXPECT_FALSE(store.CreateKey(bad)) << bad;
  }
  EXPECT_TRUE(store.Keys().empty());

  EXPECT_TRUE(store.Load(folder.Path("missing.reg")));  // a missing file is an empty registry
  std::ofstream(folder.Path("foreign.reg")) << "[Key]\n@=\"x\"\n";
  // A file without the header line is refused.
  EXPECT_FALSE(store.Load(folder.Path("foreign.reg")));
  std::ofstream(folder.Path("torn.reg")) << "OSTRABEL-CLASSES 1\n[Key]\n@=\"unterminated\n";
  // A file with the header but an unterminated string is refused, and neither failed load leaves
  // keys behind.
  EXPECT_FALSE(store.Load(folder.Path("torn.reg")));
  EXPECT_TRUE(store.Keys().empty());
}

TEST(RegistryScript, RegistersWithReplacementsAndReplacesForceRemoveKeysWhole) {
  RegistryStore store;
  // This subkey exists before registering; the ForceRemove key is replaced whole, so it is gone
  // afterwards.
  ASSERT_TRUE(store.SetValue(std::string(kClassKey) + "\\Stale", "", "left from before"));
  ASSERT_EQ(platform::RunRegistryScript(kScript, {{"MODULE", "/opt/x.dll"}}, true, store), S_OK);

  EXPECT_EQ(store.Value("Demo.Thing"), "Thing 'one'");
  EXPECT_EQ(store.Value("Demo.Thing\\CLSID"), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(store.Value(std::string(kClassKey) + "\\InprocServer32"), "/opt/x.dll");
  EXPECT_EQ(store.Value(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(store.Value(std::string(kClassKey) + "\\Percent"), "100%");
  EXPECT_FALSE(store.KeyExists(std::string(kClassKey) + "\\Stale"));
}

TEST(RegistryScript, UnregisteringKeepsNoRemoveKeysAndWhatOthersAddedUnderPlainKeys) {
  RegistryStore store;
  ASSERT_EQ(platform::RunRegistryScript(kScript, {{"MODULE", "/m"}}, true, store), S_OK);
  ASSERT_TRUE(store.CreateKey("CLSID\\{Other}"));
  // Unregistering removes Demo.Thing and the class key but keeps CLSID, which is NoRemove, along
  // with the subkey another writer added.
  ASSERT_EQ(platform::RunRegistryScript(kScript, {{"MODULE", "/m"}}, false, store), S_OK);
  EXPECT_FALSE(store.KeyExists("Demo.Thing"));
  EXPECT_FALSE(store.KeyExists(kClassKey));
  EXPECT_EQ(store.SubKeyNames("CLSID"), std::vector<std::string>{"{Other}"});

  // A plain key that holds someone else's subkey stays, with that subkey.
  ASSERT_EQ(platform::RunRegistryScript(kScript, {{"MODULE", "/m"}}, true, store), S_OK);
  // Demo.Thing is a plain key, and this foreign subkey keeps it from being removed.
  ASSERT_TRUE(store.CreateKey("Demo.Thing\\Theirs"));
  ASSERT_EQ(platform::RunRegistryScript(kScript, {{"MODULE", "/m"}}, false, store), S_OK);
  EXPECT_EQ(store.SubKeyNames("Demo.Thing"), std::vector<std::string>{"Theirs"});
}

TEST(RegistryScript, BadScriptsChangeNothing) {
  // Wrong root, unterminated string, unknown type, unknown replacement, a value with no key, and a
  // missing brace.
  const char* bad[] = {
      "HKLM { Key = s 'x' }",
      "HKCR { Key = s 'unterminated }",
      "HKCR { Key = d '1' }",
      "HKCR { Key = s '%UNKNOWN%' }",
      "HKCR { val Name = s 'a value needs a key' }",
      "HKCR { Key { Sub = s 'x' }",
  };
  for (const char* script : bad) {
    RegistryStore store;
    // Each one fails with DISP_E_EXCEPTION and leaves the store empty, so the script must be
    // rejected before any key is written.
    EXPECT_EQ(platform::RunRegistryScript(script, {}, true, store), DISP_E_EXCEPTION) << script;
    EXPECT_TRUE(store.Keys().empty()) << script;
  }
}

TEST(RegistryScript, UpdatesTheUsersFileUnderTheDataFolder) {
  const platform_test::ScratchFolder folder;
  // Pointing XDG_DATA_HOME at the scratch folder puts the classes file under ostrabel-com there.
  const platform_test::ScopedEnvironment data("XDG_DATA_HOME", folder.path().c_str());
  ASSERT_EQ(platform::ClassesRegistryPath(), folder.Path("ostrabel-com/classes.reg"));
  ASSERT_EQ(platform::UpdateRegistryFromScript(kScript, {{"MODULE", "/m"}}, true), S_OK);
  EXPECT_EQ(platform::ReadClassesRegistry().Value("Demo.Thing"), "Thing 'one'");
  // In the saved form, a key appears as a bracketed line and its default value as @ with the text
  // in quotes.
  EXPECT_NE(Text(platform::ClassesRegistryPath()).find("[Demo.Thing]\n@=\"Thing 'one'\"\n"),
            std::string::npos);

  // A failing script leaves the file as it was.
  const std::string before = Text(platform::ClassesRegistryPath());
  // %X% has no replacement, so the script fails.
  EXPECT_EQ(platform::UpdateRegistryFromScript("HKCR { %X% }", {}, true), DISP_E_EXCEPTION);
  EXPECT_EQ(Text(platform::ClassesRegistryPath()), before);
}

// Writers that each open the file themselves, as separate processes do, lose none of each
// other's keys.
TEST(RegistryStore, ConcurrentUpdatesAreAllKept) {
  // Eight threads each make ten keys through UpdateClassesRegistry; if one writer's save overwrote
  // another's, some writer would show fewer than 10 Round subkeys.
  const platform_test::ScratchFolder folder;
  const platform_test::ScopedEnvironment data("XDG_DATA_HOME", folder.path().c_str());
  std::vector<std::thread> writers;
  writers.reserve(8);
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([i] {
      for (int round = 0; round < 10; ++round) {
        const std::string key = "Writer" + std::to_string(i) + "\\Round" + std::to_string(round);
        EXPECT_TRUE(platform::UpdateClassesRegistry(
            [&key](RegistryStore& store) { return store.SetValue(key, "", "x"); }));
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  const RegistryStore store = platform::ReadClassesRegistry();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(store.SubKeyNames("Writer" + std::to_string(i)).size(), 10u) << i;
  }
}

}  // namespace
