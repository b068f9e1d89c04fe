#include "widgets/layout_sized_button.h"

#include <algorithm>

#include <QLayout>

namespace vantrel {

LayoutSizedButton::LayoutSizedButton(int minimumHeight, QWidget* parent)
    : QPushButton(parent), m_minimumHeight(minimumHeight) {
    QSizePolicy policy = sizePolicy();
    // A push button never shrinks below its size hint across; with a long name in its layout, that
    // would widen the whole page. Its layout's own least width is what it needs.
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize LayoutSizedButton::sizeHint() const {
    return layout() != nullptr ? atLeastMinimum(layout()->totalSizeHint()) : QPushButton::sizeHint();
}

QSize LayoutSizedButton::minimumSizeHint() const {
    return layout() != nullptr ? atLeastMinimum(layout()->totalMinimumSize()) : QPushButton::minimumSizeHint();
}

bool LayoutSizedButton::hasHeightForWidth() const {
    return layout() != nullptr && layout()->hasHeightForWidth();
}

int LayoutSizedButton::heightForWidth(int width) const {
    return std::max(m_minimumHeight, layout() != nullptr ? layout()->totalHeightForWidth(width) : 0);
}

QSize LayoutSizedButton::atLeastMinimum(QSize size) const {
    return {size.width(), std::max(m_minimumHeight, size.height())};
}

} // namespace vantrel
