// Replacing a small file whole, so that readers see either the old or the new content.
#pragma once

#include <string>

namespace platform {

// Makes the missing folders above `path` (0700). False when one cannot be made.
bool MakeParentFolders(const std::string& path);
// Makes the missing folders of `path` (0700), writes `text` to a temporary file beside it and
// renames that over `path`. False, with nothing left behind, when any step fails.
bool ReplaceFileContent(const std::string& path, const std::string& text);

}  // namespace platform
