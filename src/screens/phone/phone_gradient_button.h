#pragma once

#include <QAbstractButton>

#include "models/appearance.h"

namespace vantrel {

// The full-width action button of the phone screens: a 50-px pill with an icon before a bold label,
// filled with the blue gradient, filled red (danger) or outlined in the accent. A disabled button is
// grey and takes no taps.
class PhoneGradientButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneGradientButton)

public:
    enum class Look { blue, danger, outlined };

    static constexpr int kHeight = 50;

    explicit PhoneGradientButton(QWidget* parent = nullptr);

    // `glyph`: a name of the Material Icons font.
    void present(const QString& label, const QString& glyph, Look look, Brightness brightness);
    Look look() const { return m_look; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    Look m_look = Look::blue;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
