#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/media_records.h"
#include "models/transfer_records.h"

namespace vantrel {

// Decides from a file name alone which kind a file travels as and has in the media library, and
// whether a chat message can be played. Names are compared lower-cased (Unicode-aware).

// The text after the last "." of the lower-cased, trimmed name, when at least one character follows
// it; nothing for a missing or empty name. The extension may hold any character, "/" included.
std::optional<std::string> fileExtension(std::optional<std::string_view> name);

bool isAudioFileName(std::optional<std::string_view> name);
bool isVideoFileName(std::optional<std::string_view> name);

// audio, video, image or file. The image test matches suffixes of the untrimmed name, so
// "photo.jpeg " is a file while "song.mp3 " is audio.
TransferKind transferKindFromFileName(std::string_view name);

// audio, video, image, document or file.
MediaFileKind mediaKindFromFileName(std::string_view name);

// folderZip for a directory or a folderZip kind; a plain file kind is refined from its name; any
// other kind is kept. Applied by the senders to each picked item and by the receiver of a file
// start, so both sides file an item alike.
TransferKind resolveOutgoingTransferKind(TransferKind kind, std::string_view fileName, bool isDirectory);

// The message's kind, except that a file kind is refined from the file name, else the last
// segment of the local path, else the first attachment's name.
TransferKind effectiveTransferKind(const TransferMessage& message);

// The effective kind is audio or video.
bool isPlayableChatMedia(const TransferMessage& message);

// A copy with the audio or video kind that the display name says, when it differs from the
// reference's kind; otherwise the reference unchanged.
MediaFileRef normalizedPlayableRef(const MediaFileRef& ref);

} // namespace vantrel
