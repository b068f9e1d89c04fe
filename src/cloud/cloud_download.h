#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_provider.h"

class QNetworkReply;

namespace vantrel::cloud_http {

// A refused answer's body is read for the message only.
inline constexpr qsizetype kMaxRefusedBody = 16 * 1024;

// How a streamed download ended. Success: a status in 200..299 and no failure; the file is in place.
struct StreamedDownload {
    std::optional<int> status;         // nothing: no answer came
    QByteArray refusedBody;            // the (bounded) body of an answer outside 200..299
    QByteArray location;               // where an answer outside 200..299 redirects to (its Location)
    std::optional<CloudError> failure; // the network, the disk or the progress callback ended it
};

// The file a download writes: `target` + ".part" while bytes arrive, renamed to `target` when complete
// and removed on any failure (and when dropped unfinished), so nothing that looks finished is left.
// The part is created, never opened over one that is there: while one download holds it, no other
// writes into it or removes it.
class PartFile {
public:
    explicit PartFile(std::string target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    std::optional<CloudError> open();
    // False once a write has failed; complete() then reports it.
    bool write(QByteArrayView bytes);
    // Flushes and renames to the target; any failure removes the part and is returned.
    std::optional<CloudError> complete();
    void discard();

private:
    CloudError writeFailure() const;

    std::string m_target;
    QFile m_part;
    bool m_holding = false; // this download created the part and it is still there
    bool m_writeFailed = false;
};

// Writes a successful answer's body to `target` block by block as it arrives, through `target` +
// ".part", renamed when complete and removed on any failure, so nothing that looks finished is left
// behind. Progress gets the bytes written and the answer's length when it is known; its stop aborts the
// reply at once.
QCoro::Task<StreamedDownload> streamToFile(QNetworkReply* reply, std::string target, CloudProgress onProgress);

} // namespace vantrel::cloud_http
