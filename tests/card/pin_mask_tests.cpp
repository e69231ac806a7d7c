/*
 * Tests MaskPinsInRequestText on raw request text. Each line is looked at on its own. The query
 * runs from "?" to " HTTP/" or the line's end, and the method is all ExecMethod values joined in
 * order. Every raw, non-empty value of that method's PIN parameters becomes "******". Everything
 * else, including line ends, empty pieces and zero bytes, comes back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/bridge/pin_mask.h"

namespace {

struct MaskCase {
  const char* text;
  const char* logged;
};

// The value is replaced whatever its escapes. "Verify" and "ANPin" split over two ExecMethod
// fields still name VerifyANPin. A value with a space ends at " HTTP/", not at the space.
TEST(MaskPinsInRequestTextTest, MasksThePinParametersOfPinMethods) {
  const MaskCase cases[] = {
      {"GET /?ExecMethod=VerifyANPin&DLLToken=5&Param1=1234 HTTP/1.1",
       "GET /?ExecMethod=VerifyANPin&DLLToken=5&Param1=****** HTTP/1.1"},
      {"GET /?ExecMethod=ResetANPIN&Param1=1234&Param2=x HTTP/1.1",
       "GET /?ExecMethod=ResetANPIN&Param1=******&Param2=x HTTP/1.1"},
      {"GET /?ExecMethod=ChangeANPin&Param1=1234&Param2=5678&Param3=9 HTTP/1.1",
       "GET /?ExecMethod=ChangeANPin&Param1=******&Param2=******&Param3=9 HTTP/1.1"},
      {"GET /?ExecMethod=sign&Param1=1234&Param2=data HTTP/1.1",
       "GET /?ExecMethod=sign&Param1=******&Param2=data HTTP/1.1"},
      // Raw values, whatever their encoding; a repeated parameter joins, so each part is masked.
      {"GET /?ExecMethod=VerifyANPin&Param1=%31%32+%E4%B8%AD",
       "GET /?ExecMethod=VerifyANPin&Param1=******"},
      {"GET /?ExecMethod=VerifyANPin&Param1=12&Param1=34&Param1=12=34",
       "GET /?ExecMethod=VerifyANPin&Param1=******&Param1=******&Param1=******"},
      // The method is what the dispatcher calls: all command values joined, in any position.
      {"GET /?Param1=1234&ExecMethod=VerifyANPin", "GET /?Param1=******&ExecMethod=VerifyANPin"},
      {"GET /?ExecMethod=Verify&Param1=1234&ExecMethod=ANPin",
       "GET /?ExecMethod=Verify&Param1=******&ExecMethod=ANPin"},
      // The query runs to " HTTP/", as the dispatcher's line does; empty pieces stay.
      {"GET /?ExecMethod=VerifyANPin&Param1=12 34 HTTP/1.1",
       "GET /?ExecMethod=VerifyANPin&Param1=****** HTTP/1.1"},
      {"GET /?&&ExecMethod=VerifyANPin&&Param1=1234&",
       "GET /?&&ExecMethod=VerifyANPin&&Param1=******&"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MaskPinsInRequestText(c.text), c.logged);
  }
}

// Nothing here is masked. The method must match exactly, so a changed case or an escaped letter is
// no PIN method. The parameter name must be exactly Param1 (or Param2 where it applies). An absent
// or empty value has nothing to hide.
TEST(MaskPinsInRequestTextTest, LeavesEverythingElseAsItIs) {
  const char* unchanged[] = {
      "GET /?ExecMethod=TermAuth&Param1=1234&Param2=5678 HTTP/1.1",
      "GET /?ExecMethod=getKey&Param1=1234 HTTP/1.1",
      "GET /?ExecMethod=verifyanpin&Param1=1234 HTTP/1.1",
      "GET /?InitDLL=DorVIKA&Param1=1234 HTTP/1.1",
      "GET /?ExecMethod=Verify%41NPin&Param1=1234 HTTP/1.1",
      "GET /?ExecMethod=VerifyANPin&Param2=1234&Param%31=1234&param1=1234&Param10=1234",
      "GET /?ExecMethod=VerifyANPin&Param1&Param1=&DLLToken=1234",
      "GET /index.html HTTP/1.1",
      "",
  };
  for (const char* text : unchanged) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MaskPinsInRequestText(text), text);
  }
}

// CR, LF and CRLF each end a line. The Referer line keeps Param1=abc because that line itself
// names no PIN method, and the TermAuth line names a method without PINs.
TEST(MaskPinsInRequestTextTest, MasksEachLineOfAWholeRequestOnItsOwn) {
  const std::string request =
      "\r\n"
      "POST /x?ExecMethod=VerifyANPin&Param1=1234 HTTP/1.1\r\n"
      "Host: 127.0.0.1:64001\r\n"
      "Referer: https://example.test/?Param1=abc\r\n"
      "\r\n"
      "GET /?ExecMethod=TermAuth&Param1=1234\n"
      "GET /?ExecMethod=sign&Param1=1234&Param2=d\r";
  EXPECT_EQ(MaskPinsInRequestText(request),
            "\r\n"
            "POST /x?ExecMethod=VerifyANPin&Param1=****** HTTP/1.1\r\n"
            "Host: 127.0.0.1:64001\r\n"
            "Referer: https://example.test/?Param1=abc\r\n"
            "\r\n"
            "GET /?ExecMethod=TermAuth&Param1=1234\n"
            "GET /?ExecMethod=sign&Param1=******&Param2=d\r");
}

TEST(MaskPinsInRequestTextTest, AZeroByteEndsALineLikeCrAndLf) {
  // The length is given so the embedded zero bytes stay in the string. Masking "1234", "5" and "6"
  // adds 2, 5 and 5 bytes, which turns 98 into 110.
  const std::string request(
      "GET /?ExecMethod=sign&Param1=1234\0GET /?ExecMethod=sign&Param1=5\r\n"
      "\0\0GET /?ExecMethod=sign&Param1=6",
      98);
  EXPECT_EQ(MaskPinsInRequestText(request),
            std::string("GET /?ExecMethod=sign&Param1=******\0GET /?ExecMethod=sign&Param1=******"
                        "\r\n\0\0GET /?ExecMethod=sign&Param1=******",
                        110));
}

}  // namespace
