#pragma once

#include <QString>
#include <QWidget>

#include "models/appearance.h"

class QFrame;
class QLabel;

namespace vantrel {

class ElidedText;
class CardGlyph;

// A card's title: an accent glyph, the title (18 px, extra bold) and a divider 12 px below.
class DesktopProfileCardTitle final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileCardTitle)

public:
    DesktopProfileCardTitle(const QString& glyph, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    void setBrightness(Brightness brightness);

private:
    CardGlyph* m_glyph;
    QLabel* m_title;
    QFrame* m_divider;
};

// A read-only field: its label over a framed box holding the value, cut with an ellipsis: one line,
// vertically centred, 48 px high; or, multi-line, up to three lines from the top, 94 px high.
class DesktopProfileField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopProfileField)

public:
    static constexpr int kSingleLineHeight = 48;
    static constexpr int kMultiLineHeight = 94;

    DesktopProfileField(bool multiLine, QWidget* parent = nullptr);

    QString label() const;
    const ElidedText& value() const { return *m_value; }
    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setBrightness(Brightness brightness);

private:
    QLabel* m_label;
    QFrame* m_box;
    ElidedText* m_value;
};

} // namespace vantrel
