#pragma once

#include "screens/phone/phone_page.h"

namespace vantrel {

class PhonePageHeader;

// The browser transfer as a page of its own over the phone tabs: a title bar with the back button
// over the browser-transfer entry screen.
class PhoneWebTransferPage final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneWebTransferPage)

public:
    explicit PhoneWebTransferPage(QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

private:
    PhonePageHeader* m_header;
};

} // namespace vantrel
