#pragma once

#include <QString>

#include "screens/presentation/content_button.h"

class QLabel;

namespace vantrel {

class CardGlyph;

// A flat accent button of the settings cards: a glyph and a text.
class DesktopSettingsTextButton final : public ContentButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsTextButton)

public:
    DesktopSettingsTextButton(const QString& glyph, QWidget* parent = nullptr);

    QString label() const;
    void setLabel(const QString& text);

private:
    QLabel* m_label;
};

} // namespace vantrel
