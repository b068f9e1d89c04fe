#pragma once

#include <QAbstractButton>

#include "models/appearance.h"

namespace vantrel {

// The full-width action button of the phone screens: a 50-px pill with an icon before a bold label,
// filled with the blue gradient, filled red (danger) or outlined in the accent. The enabled filled
// looks cast a soft shadow of their colour 12 px below them. A disabled button is grey, casts no
// shadow and takes no taps.
class PhoneGradientButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneGradientButton)

public:
    enum class Look { blue, danger, outlined };

    static constexpr int kHeight = 50;
    static constexpr int kShadowOffset = 12;
    static constexpr int kShadowBlur = 24;

    explicit PhoneGradientButton(QWidget* parent = nullptr);

    // `glyph`: a name of the Material Icons font.
    void present(const QString& label, const QString& glyph, Look look, Brightness brightness);
    Look look() const { return m_look; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShadow();

    QString m_glyph;
    Look m_look = Look::blue;
    Brightness m_brightness = Brightness::light;
};

} // namespace vantrel
