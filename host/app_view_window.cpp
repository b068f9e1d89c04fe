/*
 * Runs one engine inside one top-level widget. Opening goes in a fixed order: drop any earlier
 * engine, build a new one, register the native channels, run the entry point, then place the root
 * view and show the window. The channels depend on the engine's messenger, so both are created and
 * released together. A close event and the destructor end in the same shutdown, which may run
 * twice.
 */
#include "host/app_view_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "host/app_engine.h"
#include "host/app_icon.h"
#include "host/native_channels.h"
#include "host/window_geometry.h"
#include "platform/app_layout.h"
#include "screens/app_entry_views.h"
#include "screens/root_view.h"

Q_LOGGING_CATEGORY(lcHostWindow, "vantrel.host")

namespace vantrel {
namespace {

constexpr char kWindowTitle[] = "Vantrel";
constexpr char kMainEntryPoint[] = "main";

} // namespace

AppViewWindow::AppViewWindow(NativePlatform& platform, std::vector<std::string> launchArguments, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_launchArguments(std::move(launchArguments)) {
    setObjectName("appViewWindow");
    setWindowTitle(kWindowTitle);
    setWindowIcon(applicationIcon());
    if (appLayout() == AppLayout::desktop) {
        setMinimumSize(kMinimumWindowSize);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

AppViewWindow::~AppViewWindow() { shutDownEngine(); }

bool AppViewWindow::openWindow() {
    // A repeated call starts over: the earlier engine and its channels are gone before new ones
    // are assigned.
    shutDownEngine();
    m_engine = makeApplicationEngine();
    // The channels exist before the application logic runs, so its first calls find them.
    m_channels = registerNativeChannels(*this, m_engine->hostMessenger(), m_platform);
    // The order of the two tests matters: the root view is looked up only after the entry point
    // has run successfully.
    if (!m_engine->run(kMainEntryPoint, m_launchArguments) || rootViewOf(*m_engine) == nullptr) {
        qCCritical(lcHostWindow) << "the application logic gave no root view; the window cannot open";
        shutDownEngine();
        return false;
    }
    RootView* root = rootViewOf(*m_engine);
    layout()->addWidget(root);
    root->installEventFilter(this);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a rectangle of the main window's size at (0, 0) stands in as the
    // work area.
    const QRect workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kMainWindowSize);
    setGeometry(centredWindowRect(workArea, appLayout() == AppLayout::desktop ? kMainWindowSize : kPhoneWindowSize));
    show();
    return true;
}

bool AppViewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!m_firstFramePainted && event->type() == QEvent::Paint && m_engine && watched == rootViewOf(*m_engine)) {
        m_firstFramePainted = true;
        qCInfo(lcHostWindow) << "first frame painted";
        Q_EMIT firstFramePainted();
    }
    return QWidget::eventFilter(watched, event);
}

void AppViewWindow::closeEvent(QCloseEvent* event) {
    // The engine goes with the window, before the event loop ends: the state is disposed while the
    // loop can still finish what it hands over.
    shutDownEngine();
    event->accept();
}

void AppViewWindow::shutDownEngine() {
    // The channels go first, while the messenger they were registered on still exists. Resetting
    // an empty pointer does nothing, so repeated calls are harmless.
    m_channels.reset();
    m_engine.reset();
}

} // namespace vantrel
