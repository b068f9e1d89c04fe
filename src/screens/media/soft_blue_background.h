#pragma once

#include <QWidget>

namespace vantrel {

// The light-blue backdrop of the media screen: a vertical gradient with soft radial glows, four small
// four-pointed sparkles and two dots, painted under the widget's children. It repaints for a change of
// look or size only, so the screens above it can rebuild as often as the state notifies.
class SoftBlueBackground final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoftBlueBackground)

public:
    explicit SoftBlueBackground(QWidget* parent = nullptr);

    void setDark(bool dark);
    bool isDark() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark = false;
};

} // namespace vantrel
