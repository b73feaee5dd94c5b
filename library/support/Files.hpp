#pragma once
// The file operations the program needs: whether a name denotes a file that can be read, reading a
// whole file or stream, and replacing a file's content in one step. Names are passed to the system
// byte for byte; a name holding a NUL byte denotes no file, since the system would read it cut short.
// Failures that end the program throw `FatalError` with the path and the system's reason.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "support/TextSink.hpp"

namespace tarnex {

// True when `path` names an existing entry that is not a directory; false on any failure of the test.
bool isExistingNonDirectory(std::string_view path);

// The identity of the file system entry `path` (its device and node), whatever name reaches it.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long node = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of `path`, or none when it cannot be asked for.
std::optional<FileIdentity> fileIdentity(std::string_view path);

// The whole content of the file `path`.
std::string readWholeFile(std::string_view path);

// Everything left in `in`, up to its end.
std::string readWholeStream(std::istream& in, std::string_view name);

// Makes `text` the content of the file `path`: written to a new temporary file in the same
// directory, then renamed over `path`, so the file holds either its old content or all of `text`.
// An existing file keeps its permissions; a new one gets those the process would create it with.
// A symbolic link is written through: the file it points to is replaced, in that file's folder, and
// the link stays. Where that folder takes no new file but the file itself is writable, the file is
// rewritten in place (then a failure half-way leaves it cut short). The directory is never created.
void replaceFileContent(std::string_view path, std::string_view text);

// The same for a text that `produce` writes piece by piece into the sink it is given. If `produce`
// throws, the temporary file is removed, `path` is left as it was, and the exception passes on.
void replaceFileContent(std::string_view path, const std::function<void(TextSink&)>& produce);

}  // namespace tarnex
