#include "host/media_player_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_entry_points.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/app_engine.h"
#include "host/app_icon.h"
#include "host/window_geometry.h"

Q_LOGGING_CATEGORY(lcHostPlayerWindow, "vantrel.host.player_window")

namespace vantrel {
namespace {

constexpr char kWindowTitle[] = "Vantrel";
constexpr char kEntryPoint[] = "mediaPlayerWindowMain";

} // namespace

MediaPlayerWindow::MediaPlayerWindow(std::string payload, std::function<void()> onUserClosed,
                                     TitleBarTheme& titleBarTheme, DesktopColorScheme& colorScheme)
    : m_payload(std::move(payload)), m_onUserClosed(std::move(onUserClosed)), m_titleBarTheme(titleBarTheme),
      m_colorScheme(colorScheme), m_window(std::make_unique<QWidget>()) {
    m_window->setObjectName("mediaPlayerWindow");
    m_window->setWindowTitle(kWindowTitle);
    m_window->setWindowIcon(applicationIcon());
    // Only the main window ends the application.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_window->installEventFilter(this);
}

// The engine goes before the window that shows its root.
MediaPlayerWindow::~MediaPlayerWindow() {
    shutDown();
}

bool MediaPlayerWindow::openWindow() {
    m_engine = makeApplicationEngine();
    // Served before the entry point runs: the window asks for the desktop's scheme as it is built.
    m_appearance = std::make_unique<AppearanceChannel>(m_engine->hostMessenger(), *m_window, m_titleBarTheme,
                                                       m_colorScheme);
    if (!m_engine->run(kEntryPoint, {m_payload})) {
        qCWarning(lcHostPlayerWindow) << "the player window's engine did not start";
        shutDown();
        return false;
    }
    auto* root = qobject_cast<QWidget*>(playerWindowRootOf(*m_engine));
    if (root == nullptr) {
        qCWarning(lcHostPlayerWindow) << "the application logic gave the player window no view";
        shutDown();
        return false;
    }
    serveCloseRequest();
    m_window->layout()->addWidget(root);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kMainWindowSize);
    m_window->setGeometry(centredWindowRect(workArea, kPlayerWindowSize));
    m_window->show();
    return true;
}

// The player's own close button asks its engine's host to close the window. That is the user closing
// it, as with the title bar: the window closes once the call has been answered (the engine that asked
// must not go inside its own call), and the main engine hears of it.
void MediaPlayerWindow::serveCloseRequest() {
    engine::MethodChannel(m_engine->hostMessenger(), std::string(MediaPlayerWindowChannel::kName))
        .setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method != MediaPlayerWindowChannel::kCloseMethod) {
                result->notImplemented();
                return;
            }
            result->success();
            QMetaObject::invokeMethod(
                this, [this] { m_window->close(); }, Qt::QueuedConnection);
        });
}

bool MediaPlayerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.get() && event->type() == QEvent::Close && m_engine) {
        // The player stops with its window at once; the report waits for the event loop, so whoever
        // owns this object may destroy it there.
        shutDown();
        QMetaObject::invokeMethod(
            this, [this] { m_onUserClosed(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void MediaPlayerWindow::shutDown() {
    if (m_window) {
        m_window->hide();
    }
    m_appearance.reset();
    m_engine.reset();
}

std::unique_ptr<PlayerWindow> QtPlayerWindowOpener::open(const std::string& payload,
                                                         std::function<void()> onUserClosed) {
    auto window = std::make_unique<MediaPlayerWindow>(payload, std::move(onUserClosed), m_titleBarTheme, m_colorScheme);
    if (!window->openWindow()) {
        return nullptr;
    }
    return window;
}

} // namespace vantrel
