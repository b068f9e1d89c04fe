#include "screens/app_entry_views.h"

#include <QWidget>

#include "screens/root_view.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

// The player itself is not part of this build yet, so the window shows an empty page in the light
// look.
QObject* makePlayerWindowPage() {
    auto* view = new QWidget;
    view->setObjectName("mediaPlayerWindowRoot");
    const AppTheme theme = buildAppTheme(Brightness::light);
    view->setPalette(theme.palette);
    view->setAutoFillBackground(true);
    return view;
}

} // namespace

AppEntryViews appEntryViews() {
    return AppEntryViews{
        .mainWindowRoot = [](engine::Engine& engine) -> QObject* { return new RootView(engine); },
        .playerWindowRoot = makePlayerWindowPage,
    };
}

RootView* rootViewOf(engine::Engine& engine) {
    return qobject_cast<RootView*>(mainWindowRootOf(engine));
}

} // namespace vantrel
