// The type library QUILLOMATLib: the class Challenge and its dual interface IChallenge.
#pragma once

#include "platform/type_library.h"

inline constexpr DISPID DISPID_SIGN = 1;
inline constexpr DISPID DISPID_GETKEY = 2;

const platform::TypeLibrary& QuillomatTypeLibrary();
const platform::TypeInterface& ChallengeInterfaceType();
