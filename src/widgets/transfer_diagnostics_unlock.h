#pragma once

#include <chrono>
#include <memory>

#include <QColor>

#include <QString>
#include <QWidget>

namespace vantrel {

class TimerHandle;

// A label that toggles transfer diagnostics after seven quick taps: each tap less than two seconds
// after the one before counts; the seventh switches diagnostics to the opposite of their current state
// and shows a notice saying which. The taps count on the state's clock. The whole padded area takes
// taps. It needs an AppScope above it; without one taps do nothing.
class HiddenDiagnosticsUnlock final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HiddenDiagnosticsUnlock)

public:
    static constexpr int kTapsToToggle = 7;
    static constexpr std::chrono::milliseconds kTapWindow{2000};

    // The label is drawn in the widget's font, in `setColor`'s colour (the palette's text colour until
    // one is set).
    explicit HiddenDiagnosticsUnlock(QString label, QWidget* parent = nullptr);
    ~HiddenDiagnosticsUnlock() override;

    const QString& label() const { return m_label; }
    void setColor(const QColor& color);
    int tapCount() const { return m_taps; }
    // One tap, as a click does.
    void tap();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    QColor m_color;
    int m_taps = 0;
    std::unique_ptr<TimerHandle> m_resetTimer;
};

} // namespace vantrel
