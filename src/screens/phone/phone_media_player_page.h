#pragma once

#include <vector>

#include <QPointer>

#include "models/media_records.h"
#include "screens/phone/phone_page.h"

namespace vantrel {

class MediaFacade;
class MediaPlayerScreen;

// The full player of the phone layout: a page of its own pushed over the tabs, playing through the
// media facade's shared playback. While it is open the mini player hides; its back button pops it,
// and playback goes on under the mini player.
class PhoneMediaPlayerPage final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneMediaPlayerPage)

public:
    // Pushes the page for `file` and `queue` on the phone layout's page stack of `from`'s window;
    // false when the window shows no phone layout.
    static bool push(QWidget* from, MediaFacade& media, MediaFileRef file, std::vector<MediaFileRef> queue);

    PhoneMediaPlayerPage(MediaFacade& media, MediaFileRef file, std::vector<MediaFileRef> queue,
                         QWidget* parent = nullptr);
    ~PhoneMediaPlayerPage() override;

    void present(const AppFacades& facades) override;
    MediaPlayerScreen& screen() const { return *m_screen; }

private:
    QPointer<MediaFacade> m_media;
    MediaPlayerScreen* m_screen;
};

} // namespace vantrel
