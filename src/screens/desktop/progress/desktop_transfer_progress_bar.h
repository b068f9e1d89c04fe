#pragma once

#include <QColor>
#include <QWidget>

namespace vantrel {

// The 6-px bar of the progress panel: a track with fully rounded ends, filled to a value 0 to 1.
class DesktopTransferProgressBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTransferProgressBar)

public:
    static constexpr int kHeight = 6;

    explicit DesktopTransferProgressBar(QWidget* parent = nullptr);

    // `value` is held between 0 and 1.
    void setValue(double value);
    double value() const { return m_value; }
    void setColors(const QColor& fill, const QColor& track);
    const QColor& fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    QColor m_fill;
    QColor m_track;
};

} // namespace vantrel
