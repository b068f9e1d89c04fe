#pragma once

#include <optional>

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "models/media_records.h"
#include "screens/media/file_actions/text_preview_reader.h"
#include "utils/task_lifetime.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class MediaFacade;

// A picture that fits inside its box, zooms by the picture views' gestures (`ZoomGestures`: a pinch,
// the wheel, a double tap) and pans by a drag.
class ZoomableImageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZoomableImageView)

public:
    static constexpr double kMaxZoom = 8;

    explicit ZoomableImageView(QImage image, QWidget* parent = nullptr);

    double zoom() const { return m_zoom; }
    QPointF offset() const { return m_offset; }
    // Zooms by `factor`, within 1 and kMaxZoom, keeping the point `at` (view coordinates) where it is.
    void zoomBy(double factor, QPointF at);
    void resetZoom();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF fittedRect() const;
    void clampOffset();

    QImage m_image;
    double m_zoom = 1;
    QPointF m_offset;
    QPointF m_dragStart;
};

// The in-app page of a library file that opens without the player: a picture full size on black with
// zoom and pan, or the text of a plain-text file, selectable (at most the first TextPreview::kMaxBytes,
// with a note when there is more); anything it cannot show offers "Open with another app". Its bar
// carries back, the favourite toggle (following the state), the playlist picker and the file action
// menu. It covers the window it is opened over (named "documentPreviewScreen") and reads the file
// once; back or Escape close it.
class DocumentPreviewScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentPreviewScreen)

public:
    enum class Body { loading, image, text, fallback };

    // The page over the window that holds `context`, shown at once.
    static DocumentPreviewScreen* open(QWidget* context, MediaFacade& media, MediaFileRef file);

    DocumentPreviewScreen(QWidget& window, MediaFacade& media, MediaFileRef file);

    const MediaFileRef& file() const { return m_file; }
    Body body() const { return m_body; }
    // The message the fallback shows (empty unless the body is the fallback).
    QString fallbackMessage() const;
    // Closes the page; it deletes itself.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isImage() const { return m_file.kind == MediaFileKind::image; }
    void load();
    void buildBody();
    QWidget* makeFallback(const std::optional<QString>& error);
    void refreshFavorite();
    void toggleFavorite();
    void openWithOtherApp();

    QPointer<MediaFacade> m_media;
    MediaFileRef m_file;
    std::optional<TextPreview> m_text;
    Body m_body = Body::loading;
    QVBoxLayout* m_layout;
    QToolButton* m_favorite = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QLabel* m_fallbackMessage = nullptr;
    TaskLifetime m_tasks;
};

} // namespace vantrel
