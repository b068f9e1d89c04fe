#pragma once

#include <QWidget>

namespace vantrel {

struct AppFacades;

// A page of the media page's stack: the media screen at the bottom and the pages it opens above it.
// Every page shows what the state holds now each time it is presented.
class MediaStackPage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaStackPage)

public:
    using QWidget::QWidget;

    virtual void present(const AppFacades& facades) = 0;
};

} // namespace vantrel
