#pragma once

#include <optional>
#include <string>
#include <string_view>

class QString;

namespace vantrel {

// Small conversions and file checks that code on every layer needs.

// UTF-8 text (a record's, a peer's, a catalogue's) as a QString.
QString toQString(std::string_view text);

// The file checks below never throw: an error (no permission, a path that is too long) reads as
// "not there". An empty path names nothing.

// A regular file is at `path`; a link is followed to what it names.
bool isRegularFile(std::string_view path);
// Something is at `path`: a file, a folder or any other entry; a link is followed, so a link whose
// target is gone does not count.
bool pathExists(std::string_view path);
// Something is at `path`, a link itself counting even when its target is gone: the name is taken.
bool pathOrLinkExists(std::string_view path);
// There is a path and something is at it, as pathExists says.
bool optionalPathExists(const std::optional<std::string>& path);

} // namespace vantrel
