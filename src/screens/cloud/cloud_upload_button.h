#pragma once

#include <optional>

#include <QAbstractButton>

namespace vantrel {

// The floating upload pill of the browser (108 x 48): it stands 12 pixels from the bottom right of
// the area it floats over until the user drags it; a dragged place is kept for the page's life and
// clamped into the area on every resize. A press that moves less than 8 pixels is a tap.
class CloudUploadButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudUploadButton)

public:
    static constexpr int kMinWidth = 108;
    static constexpr int kHeight = 48;
    static constexpr int kMargin = 12;
    static constexpr int kDragThreshold = 8;
    static constexpr int kLabelPixels = 15;
    static constexpr int kLabelLeft = 46;  // after the glyph
    static constexpr int kLabelRight = 12;

    // `label` is the word on the button; the button is as wide as it needs.
    CloudUploadButton(QWidget* area, QString label);

    // Taps do nothing while blocked; dragging still works.
    void setBlocked(bool blocked) { m_blocked = blocked; }
    bool isDragging() const { return m_dragging; }
    // Puts the button at its place for the area's current size.
    void place();
    // The place of a button `width` wide in an area of `size` given a stored position (none: the
    // bottom right).
    static QPoint clampedPlace(QSize area, int width, std::optional<QPoint> stored);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QPoint> m_stored;
    std::optional<QPoint> m_pressPointer;
    std::optional<QPoint> m_pressPlace;
    bool m_dragging = false;
    bool m_blocked = false;
    QString m_label;
};

} // namespace vantrel
