// The fixed ids of the module's type library, its class Challenge and the interface IChallenge.
#pragma once

#include "platform/com_types.h"

extern const GUID LIBID_QUILLOMATLib;
extern const CLSID CLSID_Challenge;
extern const IID IID_IChallenge;
