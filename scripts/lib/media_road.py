"""The media road between two windows, as steps for the UI driver (tests/e2e/ui_driver): the sender drops
a picture, an audio file and (for screenshots) a text file into the open conversation; the receiver
favourites the picture from its bubble and finds it on the favourites screen, adds the audio file to a
new playlist from its bubble, plays it from the playlist, then deletes it from the library with its
message through the file action menu. With a screenshot folder the receiver also photographs the
screens it passes: the bubble with its buttons, the file action menu, the document preview of a
picture and of a text, the media page, the favourites, the playlist and the history as list and grid.

Used by tests/e2e/desktop_main_road.sh and scripts/screenshots."""
import math
import os
import struct
import zlib

PICTURE = "road picture.png"
TONE = "road tone.wav"
NOTES = "road notes.txt"
PLAYLIST = "Road mix"


def write_picture(path, width=480, height=320):
    """A PNG of a soft diagonal gradient (no image library needed)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            t = (x + y) / (width + height)
            rows += bytes((int(40 + 180 * t), int(120 + 80 * (1 - t)), int(200 + 50 * math.sin(3 * t))))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows)))
                  + chunk(b"IEND", b""))


def write_tone(path, seconds=3, rate=22050):
    import wave
    frames = bytearray()
    for i in range(int(rate * seconds)):
        frames += struct.pack("<h", int(6000 * math.sin(2 * math.pi * 440 * i / rate)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def write_files(folder, with_notes):
    """The files the sender drops, in drop order (full paths)."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    if with_notes:
        # First, so the picture's bubble stays in view with the others below it.
        paths.append(os.path.join(folder, NOTES))
        with open(paths[0], "w", encoding="utf-8") as out:
            for line in range(1, 41):
                out.write(f"Line {line}: notes kept beside the road, readable in the preview.\n")
    paths += [os.path.join(folder, PICTURE), os.path.join(folder, TONE)]
    write_picture(paths[-2])
    write_tone(paths[-1])
    return paths


def bubble(*texts, timeout=60000):
    return {"do": "waitText", "name": "chatBubble", "contains": list(texts), "timeoutMs": timeout}


def in_bubble(control, name):
    return {"within": "chatBubble", "withText": name, "name": control}


def sender_steps(paths):
    steps = []
    for path in paths:
        steps += [{"do": "drop", "paths": [path]}, bubble(os.path.basename(path), "Sent")]
    # Stays until the receiver has taken the files.
    return steps + [{"do": "sleep", "ms": 3000}]


def receiver_steps(paths, inbox, close_helper, shots=None, look=""):
    """The receiver's part once its conversation is open. `shots`: a folder for screenshots named
    NAME-LOOK.png, or None."""
    def shot(name):
        return [{"do": "sleep", "ms": 400}, {"do": "shot", "file": f"{shots}/{name}-{look}.png"}] if shots else []

    names = [os.path.basename(path) for path in paths]
    steps = []
    for path, name in zip(paths, names):
        steps += [{"do": "waitFile", "path": f"{inbox}/{name}", "bytes": os.path.getsize(path), "timeoutMs": 60000},
                  bubble(name, "Received")]
    steps += [
        # The picture becomes a favourite from the heart of its bubble.
        {"do": "click", **in_bubble("favoriteCornerButton", PICTURE)},
        {"do": "waitText", "name": "notice", "contains": "Added to favorites"},
        {"do": "waitFor", **in_bubble("favoriteCornerButton", PICTURE)},
        *shot("bubble"),
        # The audio file's menu lists what a received file offers.
        {"do": "click", **in_bubble("more", TONE)},
        {"do": "waitFor", "name": "fileActionMenu"},
        *shot("file-action-menu"),
        {"do": "key", "name": "fileActionMenu", "key": "Escape"},
        {"do": "waitGone", "name": "fileActionMenu"},
        # A new playlist for the audio file, from its bubble.
        {"do": "click", **in_bubble("addToPlaylist", TONE)},
        {"do": "click", "name": "pickerNewPlaylist"},
        {"do": "type", "name": "playlistNameField", "text": PLAYLIST},
        {"do": "click", "name": "dialogConfirm", "within": "playlistNameDialog"},
        {"do": "waitText", "name": "notice", "contains": "Added to playlist"},
    ]
    if NOTES in names:
        steps += [
            {"do": "click", **in_bubble("more", NOTES)},
            {"do": "click", "name": "view", "within": "fileActionMenu"},
            {"do": "waitFor", "name": "previewText"},
            *shot("preview-text"),
            {"do": "click", "name": "previewBack"},
            {"do": "waitGone", "name": "documentPreviewScreen"},
        ]
    steps += [
        # The media page: the favourites card and the new playlist.
        {"do": "click", "name": "mediaItem"},
        {"do": "waitText", "name": "playlistTile", "contains": PLAYLIST},
        *shot("media-page"),
        {"do": "click", "name": "favoritesCard"},
        {"do": "waitText", "name": "mediaFileRow", "contains": PICTURE},
        *shot("favorites"),
        # The picture opens in the document preview.
        {"do": "click", "name": "mediaFileRow", "within": "favoritesScreen"},
        {"do": "waitFor", "name": "previewImage"},
        *shot("preview-picture"),
        {"do": "click", "name": "previewBack"},
        {"do": "waitGone", "name": "documentPreviewScreen"},
        {"do": "click", "name": "backButton", "within": "favoritesScreen"},
        # The audio file plays from the playlist.
        {"do": "click", "name": "playlistTile"},
        {"do": "waitText", "name": "mediaFileRow", "contains": TONE},
        *shot("playlist"),
        {"do": "click", "name": "mediaFileRow", "within": "playlistDetailScreen"},
        {"do": "windowCount", "name": "mediaPlayerWindow", "count": 1, "timeoutMs": 15000},
        {"do": "waitText", "name": "playerTitle", "contains": TONE},
        {"do": "wmClose", "name": "mediaPlayerWindow", "helper": close_helper},
        {"do": "windowCount", "name": "mediaPlayerWindow", "count": 0},
        # Deleted from the library with its message: the file and every record that refers to it.
        {"do": "click", "name": "moreButton", "within": "mediaFileRow", "withText": TONE},
        {"do": "click", "name": "delete", "within": "fileActionMenu"},
        {"do": "click", "name": "deleteLocalFileAndRecords", "within": "fileDeleteChooser"},
        {"do": "click", "name": "dialogConfirm"},
        {"do": "click", "name": "dialogDone"},
        {"do": "waitText", "name": "emptyText", "contains": "This playlist is empty"},
        {"do": "click", "name": "backButton", "within": "playlistDetailScreen"},
        # The history as a list and, for pictures, as a grid.
        {"do": "click", "name": "historyButton"},
        {"do": "waitFor", "name": "historyList"},
        *shot("history-list"),
        {"do": "click", "name": "historyChip_4"},
        {"do": "sleep", "ms": 300},
        *shot("history-grid"),
    ]
    return steps
