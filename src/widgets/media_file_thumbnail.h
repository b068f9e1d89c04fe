#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "models/media_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AppState;

// The small square picture of a media-library file in lists: an image shows itself, a video the
// thumbnail the state hub has the host render (kept on disk as the record's preview), everything else
// (and any picture that cannot be had or decoded) the icon of its kind on a capsule tile. A known
// picture shows in the first frame; otherwise the state hub is asked once per file, with a small
// progress indicator meanwhile, and a late answer for a file no longer shown is dropped. Decoded
// pictures come from the state's bounded picture cache, so rebuilt lists do not decode again.
//
// The state is the one of the scope above the view (looked up, not followed); a view outside any scope
// shows only what it can find on disk.
class MediaFileThumbnail final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFileThumbnail)

public:
    static constexpr int kDefaultSize = 44;
    static constexpr qreal kDefaultRadius = 10;
    static constexpr double kIconFactor = 0.72;
    static constexpr int kSpinnerSize = 16;

    enum class Shown { picture, loading, kindIcon };

    explicit MediaFileThumbnail(const MediaFileRef& file, QWidget* parent = nullptr, int size = kDefaultSize,
                                qreal radius = kDefaultRadius);

    // Another file record: a different id, local path or preview path starts over; otherwise nothing
    // changes.
    void setFile(const MediaFileRef& file);

    const MediaFileRef& file() const { return m_file; }
    qreal cornerRadius() const { return m_radius; }
    // What the view draws now.
    Shown shown() const;
    const std::optional<std::string>& resolvedPath() const { return m_resolvedPath; }
    bool isLoading() const { return m_loading; }
    // The logical icon of a file kind ("file.image", ...).
    static std::string kindIconName(MediaFileKind kind);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ensureResolved();
    QImage picture() const;
    AppState* state() const;

    MediaFileRef m_file;
    int m_size;
    qreal m_radius;
    std::optional<std::string> m_resolvedPath;
    bool m_loading = false;
    std::optional<std::string> m_resolvedId;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
    TaskLifetime m_tasks;
};

} // namespace vantrel
