#pragma once

#include <QAbstractButton>
#include <QString>

namespace vantrel {

// The sidebar's scan button: red with a stop icon while scanning, blue with a navigation arrow
// otherwise. Full width with icon and label, or (compact) the icon alone with the label as tooltip.
// It only draws; the sidebar decides what a press does.
class DesktopSidebarScanButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSidebarScanButton)

public:
    static constexpr int kHeight = 44;

    explicit DesktopSidebarScanButton(QWidget* parent = nullptr);

    void setScanning(bool scanning, const QString& label);
    bool isScanning() const { return m_scanning; }
    const QString& label() const { return m_label; }
    void setCompact(bool compact);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_scanning = false;
    bool m_compact = false;
};

} // namespace vantrel
