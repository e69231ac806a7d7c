// sign through IDispatch against a real token: SoftHSM as "QORVPKCS11.dll" beside this program,
// set up by tests/login_token/make-softhsm-token.sh.
#include <gtest/gtest.h>

#include "com_server_fixture.h"
#include "platform/bstr.h"
#include "platform/module_loader.h"
#include "platform/text_conversion.h"
#include "support/softhsm_token.h"

namespace com_test {
namespace {

using SignFunction = BSTR (*)(const char16_t*, const char16_t*);

class SoftHsmComServer : public ComServerTest {
 protected:
  // The token is made once before the suite's first test and removed after its last, so all tests
  // share the one held in token_.
  static void SetUpTestSuite() { token_.Make(MAKE_TOKEN_SCRIPT); }
  static void TearDownTestSuite() { token_.Remove(); }
  void SetUp() override {
    // A reported skip reason skips the test; any other noted problem fails it, both before the COM
    // server fixture is set up.
    if (!token_.skipReason().empty()) {
      GTEST_SKIP() << token_.skipReason();
    }
    ASSERT_TRUE(token_.problem().empty()) << token_.problem();
    ComServerTest::SetUp();
  }

  std::string ExportSign(const char16_t* pin, const char16_t* data) {
    // Calls the sign export directly for the reference text; the BSTR is read by its stored
    // length, then freed, as the caller owns it.
    const auto sign = reinterpret_cast<SignFunction>(platform::FindExport(module_, "_sign@8"));
    BSTR result = sign(pin, data);
    std::string text = platform::WideToUtf8(std::u16string_view(result, SysStringLen(result)));
    SysFreeString(result);
    return text;
  }

  static inline testing_support::SuiteSoftHsmToken token_;
};

TEST_F(SoftHsmComServer, SignByNameGivesTheExportsText) {
  ASSERT_EQ(Register(), S_OK);
  Ref<IDispatch> challenge;
  ASSERT_EQ(platform::CreateObjectByName("Quillomat.Challenge", IID_IDispatch, challenge.out()),
            S_OK);
  // The accepted and the refused PIN must each give the same text through IDispatch as through the
  // export.
  for (const char16_t* pin : {u"1234", u"4321"}) {
    const CallResult byName = CallByName(challenge.get(), u"sign", {pin, u"登入 challenge"});
    EXPECT_EQ(byName.result, S_OK);
    EXPECT_EQ(byName.text, ExportSign(pin, u"登入 challenge"));
  }
  EXPECT_TRUE(CallByName(challenge.get(), u"sign", {u"1234", u"x"})
                  .text.starts_with("0,Quillomat test key,"));
  EXPECT_EQ(CallByName(challenge.get(), u"sign", {u"4321", u"x"}).text, "160,C_Login");
}

}  // namespace
}  // namespace com_test
