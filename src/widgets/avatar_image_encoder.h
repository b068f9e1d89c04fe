#pragma once

#include <optional>

#include <QByteArray>
#include <QRect>
#include <QSize>

namespace vantrel {

// The largest centred square of a picture of `size` (what a square avatar shows of it).
QRect centredSquare(const QSize& size);

// The avatar picture of an image file: its centred square scaled smoothly to `side` x `side`, as PNG
// bytes. Nothing when the bytes are no picture Qt can decode, `side` is not positive or encoding
// fails. Matches the state hub's AvatarImageEncoder.
std::optional<QByteArray> encodeAvatarImage(const QByteArray& imageFile, int side);

} // namespace vantrel
