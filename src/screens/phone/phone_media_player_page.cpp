#include "screens/phone/phone_media_player_page.h"

#include <utility>

#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/phone/phone_navigator.h"

namespace vantrel {

bool PhoneMediaPlayerPage::push(QWidget* from, MediaFacade& media, MediaFileRef file, std::vector<MediaFileRef> queue) {
    PhoneNavigator* navigator = PhoneNavigator::inWindowOf(from);
    if (navigator == nullptr) {
        return false;
    }
    navigator->push(new PhoneMediaPlayerPage(media, std::move(file), std::move(queue)));
    return true;
}

PhoneMediaPlayerPage::PhoneMediaPlayerPage(MediaFacade& media, MediaFileRef file, std::vector<MediaFileRef> queue,
                                           QWidget* parent)
    : PhonePage(parent), m_media(&media),
      m_screen(new MediaPlayerScreen(
          media, MediaPlayerScreenOptions{.file = std::move(file), .queue = std::move(queue)})) {
    setObjectName("phoneMediaPlayerPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    // Popped: the mini player takes over what plays at once (the page itself goes later).
    connect(m_screen, &MediaPlayerScreen::closeRequested, this, [this] {
        if (m_media) {
            m_media->markMediaPlayerRouteClosed();
        }
        if (PhoneNavigator* navigator = PhoneNavigator::of(this)) {
            navigator->pop();
        }
    });
    media.markMediaPlayerRouteOpened();
}

// Gone without its back button (with the layout): the mark is taken off once the views around it are
// gone too, never while they are being torn down.
PhoneMediaPlayerPage::~PhoneMediaPlayerPage() {
    if (m_media) {
        QMetaObject::invokeMethod(m_media.data(), &MediaFacade::markMediaPlayerRouteClosed, Qt::QueuedConnection);
    }
}

// The player follows the state by itself.
void PhoneMediaPlayerPage::present(const AppFacades&) {}

} // namespace vantrel
