#pragma once
// Replacing a file so that a crash, a kill or a full disk never leaves it
// missing or truncated: the new content goes to a temporary file in the same
// folder, is flushed to the disk and then renamed over the old file.
#include <filesystem>
#include <string>
#include <string_view>

namespace kv {

// Writes `content` to `path` atomically. Returns an empty text on success,
// otherwise a description of the failure; the old file (if any) is then left
// exactly as it was and no temporary file stays behind. A replaced file keeps
// its permission bits and group (and owner, for root); temporaries that killed
// runs left for the same file are removed first. A link is followed; anything
// but a regular file at its end is refused (NotRegularFileError) and left as it is.
[[nodiscard]] std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

// Removes the temporaries ".<name>.<pid>.<n>.tmp" in `folder` whose process
// has ended (only those of `target` when it is given); a live program's, and
// one another host is still writing (it holds a flock()), are left alone.
// Returns how many were removed.
int RemoveDeadTemporaries(const std::filesystem::path& folder, const std::string& target = {});

// Refuses to write over (or, with `verb` "read", to read) anything but a
// regular file: a device node, a FIFO or a folder at `path` (or at the end of
// its links) gives a text naming it; a missing path or a regular file gives an
// empty text.
[[nodiscard]] std::string NotRegularFileError(const std::filesystem::path& path, std::string_view verb = "write");

// What is at `path` (after its links) when it is something other than a
// regular file: "a folder", "a FIFO", "a character device" ...; empty for a
// regular file or nothing.
[[nodiscard]] std::string NotRegularFileKind(const std::filesystem::path& path);

}  // namespace kv
