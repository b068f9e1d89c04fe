#pragma once

#include <QComboBox>

namespace vantrel {

// A drop-down of the cloud pages. The look's style sheet draws it as a capsule and with that hides
// the platform's arrow; this draws a chevron in its place, so the field reads as one that opens.
class CloudComboBox final : public QComboBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudComboBox)

public:
    explicit CloudComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    // The width of the area at the right the chevron stands in (the style sheet's drop-down width).
    static constexpr int kDropDownWidth = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel
