// The module's resources that are text: the registry script of Challenge (REGISTRY 103), the
// string table and the version block. Resource ids are kept so the entries read like their
// templates.
#pragma once

inline constexpr int IDR_CHALLENGE = 103;
inline constexpr int IDB_CHALLENGE = 102;
inline constexpr int IDS_PROJNAME = 100;

// The registry script of resource IDR_CHALLENGE.
extern const char kChallengeRegistryScript[];
// String IDS_PROJNAME.
inline constexpr char kProjectName[] = "Quillomat";
