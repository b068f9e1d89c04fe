#pragma once

#include <QPushButton>

namespace vantrel {

// A push button drawn by child widgets in its layout (a glyph and a label, say). It takes exactly the
// layout's size: the style sheets' min-height of push buttons, which Qt applies over a fixed size, and
// the empty text's small size hint would otherwise squash it.
class ContentButton : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentButton)

public:
    explicit ContentButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace vantrel
