#pragma once

#include "localization/text_key.h"
#include "screens/phone/phone_page.h"

class QLabel;

namespace vantrel {

// The root of a tab whose screen the phone layout does not have yet: the tab's name, centred on the
// page background.
class PhonePlaceholderPage final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhonePlaceholderPage)

public:
    explicit PhonePlaceholderPage(TextKey title, QWidget* parent = nullptr);

    void present(AppState& state) override;

private:
    TextKey m_title;
    QLabel* m_label;
};

} // namespace vantrel
