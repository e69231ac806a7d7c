// The module as an in-process server, with the fake card library beside this program as
// "QORVPKCS11.dll": registration in the user's class registry, objects by ProgID, calls by name,
// the safety options and the module's unload answer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "com_server_fixture.h"
#include "login_session/fake_library.h"
#include "loginmodule/quillomat_ids.h"
#include "platform/file_helpers.h"
#include "platform/module_loader.h"
#include "platform/registry_store.h"
#include "platform/text_conversion.h"
#include "platform/type_library.h"

namespace com_test {
namespace {

using Table = std::map<std::string, std::map<std::string, std::string>>;

// Flattens the classes registry into key path to (value name to data), with "" for the default
// value, so a whole registry compares in one EXPECT_EQ.
Table RegistryTable() {
  Table table;
  for (const auto& key : platform::ReadClassesRegistry().Keys()) {
    table[key.path] = {key.values.begin(), key.values.end()};
  }
  return table;
}

// The text of the type library record for version 1.0, or "" when no record file exists.
std::string TypeLibraryRecord() {
  const auto bytes =
      platform::ReadFileBytes(platform::TypeLibraryRecordPath(LIBID_QUILLOMATLib, 1, 0));
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

using ComServer = ComServerTest;

TEST_F(ComServer, RegistrationWritesTheClassEntriesWithTheModulesPath) {
  const std::string clsid = platform::GuidToString(CLSID_Challenge);
  const std::string libid = platform::GuidToString(LIBID_QUILLOMATLib);
  const std::string key = "CLSID\\" + clsid;
  const std::string path = ModulePath();
  ASSERT_EQ(Register(), S_OK);
  // Every key registration must write; {} marks a key with no values.
  const Table expected = {
      {"Quillomat.Challenge.1", {{"", "Challenge Class"}}},
      {"Quillomat.Challenge.1\\CLSID", {{"", clsid}}},
      {"Quillomat.Challenge", {{"", "Challenge Class"}}},
      {"Quillomat.Challenge\\CLSID", {{"", clsid}}},
      {"Quillomat.Challenge\\CurVer", {{"", "Quillomat.Challenge.1"}}},
      {"CLSID", {}},
      {key, {{"", "Challenge Class"}}},
      {key + "\\ProgID", {{"", "Quillomat.Challenge.1"}}},
      {key + "\\VersionIndependentProgID", {{"", "Quillomat.Challenge"}}},
      {key + "\\Programmable", {}},
      {key + "\\Control", {}},
      {key + "\\Insertable", {}},
      {key + "\\InprocServer32", {{"", path}, {"ThreadingModel", "Apartment"}}},
      {key + "\\ToolboxBitmap32", {{"", path + ", 102"}}},
      {key + "\\MiscStatus", {{"", "0"}}},
      {key + "\\MiscStatus\\1", {{"", "131473"}}},
      {key + "\\TypeLib", {{"", libid}}},
      {key + "\\Version", {{"", "1.0"}}},
  };
  // Equality means nothing beyond these keys was written into the test's private registry.
  EXPECT_EQ(RegistryTable(), expected);

  const std::string record = TypeLibraryRecord();
  // The record must open with the library header line and a module line naming the module's real
  // path.
  EXPECT_TRUE(record.starts_with("library QUILLOMATLib " + libid +
                                 " version 1.0 lcid 0x409 helpstring \"Quillomat 1.0 Type "
                                 "Library\"\nmodule " +
                                 path + "\n"))
      << record;
  // Each line must appear whole, newline included.
  for (const std::string& line :
       {"interface IChallenge " + platform::GuidToString(IID_IChallenge) +
            " : IDispatch dual oleautomation helpstring \"IChallenge Interface\"",
        std::string("  method 1 sign(in BSTR pin, in BSTR data, out retval BSTR* Ret) "
                    "helpstring \"method sign\""),
        std::string("  method 2 getKey(out retval BSTR* Ret) helpstring \"method getKey\""),
        "coclass Challenge " + clsid +
            " creatable default IChallenge helpstring \"Challenge "
            "Class\""}) {
    EXPECT_NE(record.find(line + "\n"), std::string::npos) << line;
  }
}

TEST_F(ComServer, RegistrationThatCannotWriteFailsAndLeavesNoRecord) {
  // A plain file where the .local folder belongs keeps the data folder from being made, so
  // registration fails with E_ACCESSDENIED and writes no record; unregistering with nothing to
  // remove still answers S_OK.
  std::ofstream(home_.path() + "/.local") << "a file where the data folder's parent should be";
  EXPECT_EQ(Register(), E_ACCESSDENIED);
  EXPECT_FALSE(platform::PathExists(platform::TypeLibraryRecordPath(LIBID_QUILLOMATLib, 1, 0)));
  EXPECT_EQ(Unregister(), S_OK);
}

TEST_F(ComServer, BothProgIdsCreateAChallengeUntilUnregistered) {
  // Someone else's class and an entry left under ours by an older registration.
  ASSERT_TRUE(platform::UpdateClassesRegistry([](platform::RegistryStore& store) {
    // The unrelated class must survive both registering and unregistering; the Stale subkey must
    // not survive registering.
    return store.CreateKey("CLSID\\{00000000-0000-0000-0000-00000000000A}") &&
           store.CreateKey("CLSID\\" + platform::GuidToString(CLSID_Challenge) + "\\Stale");
  }));
  ASSERT_EQ(Register(), S_OK);
  EXPECT_FALSE(platform::ReadClassesRegistry().KeyExists(
      "CLSID\\" + platform::GuidToString(CLSID_Challenge) + "\\Stale"));

  // Both the versioned and the version-independent ProgID must create an object that also answers
  // IDispatch.
  for (const char* progId : {"Quillomat.Challenge", "Quillomat.Challenge.1"}) {
    Ref<IUnknown> challenge;
    ASSERT_EQ(platform::CreateObjectByName(progId, IID_IChallenge, challenge.out()), S_OK)
        << progId;
    Ref<IDispatch> dispatch;
    EXPECT_EQ(challenge->QueryInterface(IID_IDispatch, dispatch.out()), S_OK);
  }
  Ref<IUnknown> byClassId;
  // The class id's string form is accepted as a name too.
  EXPECT_EQ(platform::CreateObjectByName(platform::GuidToString(CLSID_Challenge), IID_IUnknown,
                                         byClassId.out()),
            S_OK);
  byClassId.Reset();

  ASSERT_EQ(Unregister(), S_OK);
  const Table left = RegistryTable();
  // After unregistering, only the other class and the shared CLSID key remain.
  EXPECT_EQ(left, (Table{{"CLSID", {}}, {"CLSID\\{00000000-0000-0000-0000-00000000000A}", {}}}));
  EXPECT_EQ(TypeLibraryRecord(), "");
  for (const char* progId : {"Quillomat.Challenge", "Quillomat.Challenge.1"}) {
    Ref<IUnknown> none;
    // A ProgID no longer registered gives CO_E_CLASSSTRING, while the class id string still parses
    // and gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(platform::CreateObjectByName(progId, IID_IUnknown, none.out()), CO_E_CLASSSTRING);
  }
  Ref<IUnknown> none;
  EXPECT_EQ(platform::CreateObjectByName(platform::GuidToString(CLSID_Challenge), IID_IUnknown,
                                         none.out()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComServer, CreatingFromABrokenRegistrationFails) {
  struct Case {
    const char* progId;
    const char* clsid;
    const char* server;  // nullptr: no InprocServer32 key
    HRESULT answer;
  };
  // Each case breaks resolution at a different step: no server key, a server path that does not
  // exist, a library that is not a COM server, and a ProgID whose CLSID value is not a class id.
  const Case cases[] = {
      {"Broken.NoServer", "{00000000-0000-0000-0000-0000000000B1}", nullptr, REGDB_E_CLASSNOTREG},
      {"Broken.Missing", "{00000000-0000-0000-0000-0000000000B2}", "/nonexistent/x.dll",
       CO_E_DLLNOTFOUND},
      {"Broken.NotAServer", "{00000000-0000-0000-0000-0000000000B3}", FAKE_PKCS11_PATH,
       CO_E_ERRORINDLL},
      {"Broken.BadClassId", "not a class id", nullptr, CO_E_CLASSSTRING},
  };
  ASSERT_TRUE(platform::UpdateClassesRegistry([&](platform::RegistryStore& store) {
    for (const Case& c : cases) {
      store.SetValue(std::string(c.progId) + "\\CLSID", "", c.clsid);
      if (c.server != nullptr) {
        store.SetValue(std::string("CLSID\\") + c.clsid + "\\InprocServer32", "", c.server);
      }
    }
    return true;
  }));
  for (const Case& c : cases) {
    Ref<IUnknown> none;
    EXPECT_EQ(platform::CreateObjectByName(c.progId, IID_IUnknown, none.out()), c.answer)
        << c.progId;
    // Every failure must leave the out pointer null.
    EXPECT_EQ(none.get(), nullptr);
  }
}

TEST_F(ComServer, SignAndGetKeyWithoutATokenAnswerSOkWithTheNoTokenLine) {
  // The fake card library in its no-token mode: both members still answer S_OK, with the failure
  // only in the returned text.
  const FakeLibrary library("no-token");
  ASSERT_EQ(Register(), S_OK);
  Ref<IDispatch> challenge;
  ASSERT_EQ(platform::CreateObjectByName("Quillomat.Challenge", IID_IDispatch, challenge.out()),
            S_OK);
  const CallResult sign = CallByName(challenge.get(), u"sign", {u"1234", u"data"});
  EXPECT_EQ(sign.result, S_OK);
  EXPECT_EQ(sign.text, "990,No Token error");
  const CallResult key = CallByName(challenge.get(), u"getKey", {});
  EXPECT_EQ(key.result, S_OK);
  EXPECT_EQ(key.text, "990,No Token error");
}

TEST_F(ComServer, CallsByNameAnswerLikeTheirMembers) {
  const FakeLibrary library;
  Ref<IDispatch> challenge;
  // Before registration the class is unknown to CoCreateInstance.
  ASSERT_EQ(CoCreateInstance(CLSID_Challenge, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             challenge.out()),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(Register(), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_Challenge, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             challenge.out()),
            S_OK);

  // Names in any case; parameter names as their positions.
  std::u16string names[] = {u"SIGN", u"Data", u"pin", u"other"};
  LPOLESTR pointers[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
  DISPID ids[4] = {};
  // With a count of 3, the first name is the member (sign is DISPID 1) and the next two are its
  // parameters, Data at position 1 and pin at 0.
  EXPECT_EQ(challenge->GetIDsOfNames(GUID_NULL, pointers, 3, 0x409, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  // One unknown name fails the whole lookup and marks its own slot DISPID_UNKNOWN.
  EXPECT_EQ(challenge->GetIDsOfNames(GUID_NULL, pointers, 4, 0x409, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
  // getKey takes no arguments and sign takes exactly two; a wrong count is refused before any
  // call.
  EXPECT_EQ(CallByName(challenge.get(), u"getkey", {u"extra"}).result, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallByName(challenge.get(), u"sign", {u"1234"}).result, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallByName(challenge.get(), u"verify", {}).result, DISP_E_UNKNOWNNAME);

  // A number for the PIN counts as its decimal text; other kinds are refused by position.
  const std::string byText = CallByName(challenge.get(), u"sign", {u"1234", u"x"}).text;
  // With the fake card present, a signed answer begins "0,Fake card key,".
  EXPECT_TRUE(byText.starts_with("0,Fake card key,")) << byText;
  // Arguments are last-first here too: arguments[0] is the data and arguments[1] the PIN, given as
  // the number 1234, whose answer must match the text PIN's.
  VARIANT arguments[2];
  VariantInit(&arguments[0]);
  arguments[0].vt = VT_BSTR;
  arguments[0].bstrVal = SysAllocStringLen(u"x", 1);
  VariantInit(&arguments[1]);
  arguments[1].vt = VT_I4;
  arguments[1].lVal = 1234;
  DISPPARAMS params{arguments, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  UINT argumentError = 99;
  EXPECT_EQ(challenge->Invoke(1, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr,
                              &argumentError),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal), platform::AnsiToWide(byText));
  VariantClear(&result);
  // An IUnknown PIN is refused, and argumentError 1 is its index in rgvarg.
  arguments[1].vt = VT_UNKNOWN;
  arguments[1].punkVal = nullptr;
  EXPECT_EQ(challenge->Invoke(1, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr,
                              &argumentError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argumentError, 1u);
  // sign can only be called as a method, not read as a property.
  EXPECT_EQ(challenge->Invoke(1, GUID_NULL, 0x409, DISPATCH_PROPERTYGET, &params, &result, nullptr,
                              &argumentError),
            DISP_E_MEMBERNOTFOUND);
  // DISPID 3 is neither sign (1) nor getKey (2).
  EXPECT_EQ(challenge->Invoke(3, GUID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr,
                              &argumentError),
            DISP_E_MEMBERNOTFOUND);
  // The result was already cleared; only the data argument still holds a BSTR.
  VariantClear(&arguments[0]);
}

TEST_F(ComServer, ObjectSafetyOffersOnlyTheUntrustedCallerOption) {
  ASSERT_EQ(Register(), S_OK);
  Ref<IObjectSafety> safety;
  ASSERT_EQ(platform::CreateObjectByName("Quillomat.Challenge", IID_IObjectSafety, safety.out()),
            S_OK);
  // Both start at 7 so the test sees each value written.
  DWORD supported = 7;
  DWORD enabled = 7;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(enabled, 0u);

  struct Case {
    const IID* iid;
    DWORD mask;
    DWORD enabled;
    HRESULT answer;
    DWORD enabledAfter;
  };
  // Cases run in order, and after each the enabled state is read back through IChallenge: enabling
  // the caller option through IDispatch shows there too, the data option or both options fail and
  // leave it set, an interface the control lacks fails and leaves it set, and enabling nothing
  // through IObjectSafety clears it.
  const Case cases[] = {
      {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER, S_OK,
       1},
      {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA, E_FAIL,
       1},
      {&IID_IDispatch, 3, 3, E_FAIL, 1},
      {&IID_IClassFactory, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0, E_NOINTERFACE, 1},
      {&IID_IObjectSafety, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0, S_OK, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enabled), c.answer);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IChallenge, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, c.enabledAfter);
  }
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
  // A null supported pointer is refused with E_POINTER.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
}

TEST_F(ComServer, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
  EXPECT_EQ(CanUnloadNow(), S_OK);
  Ref<IClassFactory> factory;
  // IID_IDispatch used as a class id is not a class this module makes.
  EXPECT_EQ(GetClassObject(IID_IDispatch, IID_IClassFactory, factory.out()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(GetClassObject(CLSID_Challenge, IID_IClassFactory, factory.out()), S_OK);
  // A live factory alone keeps the module from unloading.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  Ref<IUnknown> challenge;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IChallenge, challenge.out()), S_OK);
  Ref<IUnknown> aggregated;
  // Passing an outer unknown asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(challenge.get(), IID_IUnknown, aggregated.out()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the object and the lock
  challenge.Reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the lock
  // A fresh factory undoes the lock; once it is released too, nothing holds the module.
  ASSERT_EQ(GetClassObject(CLSID_Challenge, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace com_test
