#pragma once

#include <QPushButton>

namespace vantrel {

// A button whose content is a layout of its own (an icon, a title over a subtitle): it is as tall as
// that content needs, at least `minimumHeight`. A plain push button keeps the height its own empty
// text asks for, so a layout inside it is squeezed and its lines overlap or lose their descenders.
class LayoutSizedButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutSizedButton)

public:
    explicit LayoutSizedButton(int minimumHeight, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    QSize atLeastMinimum(QSize size) const;

    int m_minimumHeight;
};

} // namespace vantrel
