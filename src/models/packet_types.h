/*
 * Gives each packet type's text one compile-time constant, so code that writes a line and code
 * that compares a received one can share a spelling. The values are what the peer sees: changing
 * one changes the protocol, while renaming a constant does not.
 */
#pragma once

#include <string_view>

namespace vantrel {

// The packet types of the peer link; the "type" value of every line.
namespace packet_types {
inline constexpr std::string_view kHello = "hello";
inline constexpr std::string_view kProfile = "profile";
inline constexpr std::string_view kKeepalive = "keepalive";
inline constexpr std::string_view kMessage = "message";
// From here on the constants follow the order of FileTransferEventType, whose own names are
// shorter: "fileStart" stands beside `start`.
inline constexpr std::string_view kFileStart = "fileStart";
inline constexpr std::string_view kFileChunk = "fileChunk";
inline constexpr std::string_view kFileChunkAck = "fileChunkAck";
inline constexpr std::string_view kFilePause = "filePause";
inline constexpr std::string_view kFileResume = "fileResume";
inline constexpr std::string_view kFileComplete = "fileComplete";
inline constexpr std::string_view kFolderStart = "folderStart";
inline constexpr std::string_view kFolderFile = "folderFile";
inline constexpr std::string_view kFolderComplete = "folderComplete";
inline constexpr std::string_view kMessageDecision = "messageDecision";
inline constexpr std::string_view kMessageRecall = "messageRecall";
} // namespace packet_types

} // namespace vantrel
