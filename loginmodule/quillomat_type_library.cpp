/*
 * Builds the type library once as static data, which ComModule registers and the dispatch helpers
 * read to map names to member ids.
 */
#include "loginmodule/quillomat_type_library.h"

#include "loginmodule/quillomat_ids.h"

using platform::kParamIn;
using platform::kParamOut;
using platform::kParamRetval;

const platform::TypeLibrary& QuillomatTypeLibrary() {
  // IChallenge derives from IDispatch and has two methods; each returns its BSTR through an out,
  // retval parameter, which scripts see as the method's value.
  static const platform::TypeLibrary library{
      "QUILLOMATLib",
      LIBID_QUILLOMATLib,
      "Quillomat 1.0 Type Library",
      1,
      0,
      0x409,
      {{"Challenge", CLSID_Challenge, "Challenge Class", "IChallenge", true}},
      {{"IChallenge",
        IID_IChallenge,
        "IChallenge Interface",
        true,
        true,
        "IDispatch",
        {{DISPID_SIGN,
          "sign",
          {{"pin", "BSTR", kParamIn},
           {"data", "BSTR", kParamIn},
           {"Ret", "BSTR*", kParamOut | kParamRetval}},
          "method sign"},
         {DISPID_GETKEY,
          "getKey",
          {{"Ret", "BSTR*", kParamOut | kParamRetval}},
          "method getKey"}}}},
  };
  return library;
}

const platform::TypeInterface& ChallengeInterfaceType() {
  // Relies on IChallenge being the first interface listed; reordering the list changes what this
  // returns.
  return QuillomatTypeLibrary().interfaces.front();
}
