// Replacing a file the user owns without ever leaving it half-written.
#pragma once

#include <string>
#include <string_view>

#include "row/output.h"

namespace reporow::table {

// Replaces the file at `path` (for a symbolic link, the file it leads to)
// with `bytes`: they are written to a new file in the same folder, which gets
// the old file's permission bits (and its owner and group, where the system
// allows), is flushed to the disk, and is then renamed over the old one. On
// failure the errno of the step that failed, the file as it was, and no new
// file left behind. SIGINT, SIGTERM and SIGHUP are held back meanwhile.
WriteResult replaceFile(const std::string& path, std::string_view bytes);

}  // namespace reporow::table
