#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "utils/serial_chain.h"

class QThreadPool;

namespace vantrel {

class Clock;

struct JsonFileWriteOptions {
    // Bytes written between two turns of the event loop (and pauses, when throttled).
    std::size_t pieceBytes = 1024 * 1024;
    // Zero writes at once; more throttles a large write, pausing this long after every piece.
    std::chrono::milliseconds pauseBetweenPieces{0};
    // Where a document too large to write on the event loop is written, synced and put in place, in
    // one piece: a thread pool of the file's owner, whose end waits for the write it runs. Only the
    // temporary file is opened (and an unreadable file set aside) on the loop's thread. A save that has
    // not reached this pool when the loop stops for good is not written: only an owner that flushes its
    // last state at its stop gives one.
    QThreadPool* writer = nullptr;
};

// One JSON document on disk, read leniently and written atomically.
//
// A save writes the whole document to a fresh temporary file in the same folder, syncs it and renames
// it over the target, so a crash leaves either the old or the new document. Saves of one object run one
// after another in the order requested, so the last requested content ends on disk. A file that exists
// but cannot be read (or is marked so by its loader) is renamed aside to "<name>.unreadable-<time>"
// before the next write, so no bad byte ever costs the data in it.
//
// The clock must outlive the object and its pending saves; a save requested before the object goes
// still completes.
class PersistedJsonFile {
public:
    PersistedJsonFile(std::string path, Clock& clock, JsonFileWriteOptions options = {});
    ~PersistedJsonFile();
    PersistedJsonFile(const PersistedJsonFile&) = delete;
    PersistedJsonFile& operator=(const PersistedJsonFile&) = delete;

    const std::string& path() const;

    // Nothing when the file is missing; nothing too when it cannot be read or is not valid JSON (also
    // invalid UTF-8), and then the file is remembered as unreadable.
    std::optional<nlohmann::ordered_json> load();
    // The file's bytes, for a loader that parses them itself (and calls markUnreadable when they are
    // no JSON it can read). Nothing when the file is missing; nothing too when it cannot be read, and
    // then the file is remembered as unreadable.
    std::optional<std::string> loadText();

    // For a loader that found JSON of the wrong shape (a list where it keeps an object, a wrongly typed
    // value) or had to drop an item: logged now with `reason`, and the file is kept aside before the
    // next write. A file once found unreadable stays so until that write.
    void markUnreadable(std::string_view reason);

    // The name of a copy that an earlier write kept aside beside the file ("<name>.unreadable-<time>"),
    // or nothing when there is none. What such a copy holds was never read back.
    std::optional<std::string> copyKeptAside() const;

    // Writes `document` as compact UTF-8 JSON (non-ASCII unescaped, invalid UTF-8 replaced). The text is
    // taken at the call. False, logged, on any failure; the previous file then stays as it was.
    QCoro::Task<bool> save(const nlohmann::ordered_json& document);
    // The same for a document its owner already wrote as compact UTF-8 JSON text (compactJsonText or
    // an equivalent writer); written as given.
    QCoro::Task<bool> saveText(std::string text);
    // The same, written before it returns, in one piece: for start-up steps whose next step reads the
    // file back. False, logged, when a save of this object is still running or the write fails.
    bool saveNow(const nlohmann::ordered_json& document);
    // Writes `text` at once, blocking, for the last write of an owner that stops. A save requested
    // before it that has not ended yet ends without putting its older content in place.
    bool saveTextNow(std::string_view text);

private:
    struct State;
    static QCoro::Task<bool> write(std::shared_ptr<State> file, std::string text, std::uint64_t sequence);

    std::shared_ptr<State> m_state;
    SerialChain<std::string> m_writes;
};

} // namespace vantrel
