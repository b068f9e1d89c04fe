/*
 * Links the application's brightness to the desktop in both directions. Incoming calls either
 * answer with the desktop's current scheme or pass a dark flag to the title bar theme, which on
 * X11 writes a window property through functions looked up in libxcb at run time. In the other
 * direction, each change signal of the colour scheme starts a coroutine that calls the
 * application's end over the same channel. The theme is held by reference and must outlive the
 * handler, while the window, scheme and messenger are tracked by guarded pointers in the
 * callbacks.
 */
#include "host/appearance_channel.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QLibrary>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include "engine/method_channel.h"

namespace vantrel {

namespace {

constexpr std::string_view kSetBrightnessMethod = "setBrightness";
constexpr std::string_view kGetPlatformBrightnessMethod = "getPlatformBrightness";
constexpr std::string_view kPlatformBrightnessChangedMethod = "platformBrightnessChanged";

std::string brightnessName(bool dark) {
    return dark ? "dark" : "light";
}

// Tells the application's end; the answer does not matter (an engine without the handler ignores it).
QCoro::Task<> announcePlatformBrightness(QPointer<engine::BinaryMessenger> messenger, bool dark) {
    // The guarded pointer is null once the messenger has been destroyed, and then there is nobody
    // to tell.
    if (!messenger) {
        co_return;
    }
    const engine::MethodChannel channel(*messenger, std::string(AppearanceChannel::kName));
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("brightness")),
                           engine::EncodableValue(brightnessName(dark)));
    std::string method(kPlatformBrightnessChangedMethod);
    engine::EncodableValue argumentValue(std::move(arguments));
    co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
}

// libxcb is already loaded by Qt's xcb platform whenever that platform runs; the host does not link
// it, so the few functions needed are looked up in the loaded library.
struct XcbFunctions {
    // The pointer types come from the declarations in xcb.h through decltype, which is unevaluated
    // and so creates no link dependency on the library.
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_flush) flush = nullptr;

    static std::optional<XcbFunctions> resolve() {
        // Destroying a QLibrary does not unload the library, so the pointers stay usable after
        // this local object is gone.
        QLibrary library(QStringLiteral("xcb"), 1);
        XcbFunctions functions;
        functions.internAtom =
            reinterpret_cast<decltype(&xcb_intern_atom)>(library.resolve("xcb_intern_atom"));
        functions.internAtomReply =
            reinterpret_cast<decltype(&xcb_intern_atom_reply)>(library.resolve("xcb_intern_atom_reply"));
        functions.changeProperty =
            reinterpret_cast<decltype(&xcb_change_property)>(library.resolve("xcb_change_property"));
        functions.flush = reinterpret_cast<decltype(&xcb_flush)>(library.resolve("xcb_flush"));
        // All four functions or none: callers use the pointers without checking them again.
        if (!functions.internAtom || !functions.internAtomReply || !functions.changeProperty ||
            !functions.flush) {
            return std::nullopt;
        }
        return functions;
    }

    xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) const {
        // The 0 means "not only if it exists": the X server creates the atom when the name is new.
        // The name is sent with its length, so it needs no terminating zero.
        const xcb_intern_atom_cookie_t cookie =
            internAtom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
        // xcb allocates replies with malloc and leaves them to the caller, hence free as the
        // deleter. The call waits for the server's answer.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            internAtomReply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
};

} // namespace

void X11TitleBarTheme::apply(QWidget& window, bool dark) {
    // The native interface is null when Qt runs on a platform other than xcb, which ends the call
    // here.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    const std::optional<XcbFunctions> xcb = XcbFunctions::resolve();
    if (!xcb) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = xcb->atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8String = xcb->atom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8String == XCB_ATOM_NONE) {
        return;
    }
    const std::string_view value = dark ? "dark" : "light";
    // The property belongs on the top-level window, so a child widget passed in is first resolved
    // to its window. winId() creates the native window if there is none yet.
    const auto nativeWindow = static_cast<xcb_window_t>(window.window()->winId());
    // Format 8 makes the length a count of bytes: 4 for "dark", 5 for "light". Replace mode
    // overwrites the value set by an earlier call.
    xcb->changeProperty(connection, XCB_PROP_MODE_REPLACE, nativeWindow, variant, utf8String, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    // xcb buffers requests; without the flush the change could wait until something else is sent.
    xcb->flush(connection);
}

AppearanceChannel::AppearanceChannel(engine::BinaryMessenger& messenger, QWidget& window,
                                     TitleBarTheme& theme, DesktopColorScheme& colorScheme)
    : m_registration(messenger, std::string(kName)) {
    engine::MethodChannel channel(messenger, std::string(kName));
    channel.setMethodCallHandler([window = QPointer<QWidget>(&window), &theme,
                                  scheme = QPointer<DesktopColorScheme>(&colorScheme)](
                                     const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
        if (call.method == kGetPlatformBrightnessMethod) {
            // If the scheme object is already gone, the answer is "light".
            result->success(engine::EncodableValue(brightnessName(scheme && scheme->prefersDark())));
            return;
        }
        if (call.method != kSetBrightnessMethod) {
            result->notImplemented();
            return;
        }
        const engine::EncodableValue* brightness = call.arguments.find("brightness");
        // The checks run left to right, so a missing entry or a value that is not text gives false
        // before anything is dereferenced.
        const bool dark =
            brightness != nullptr && brightness->asString() != nullptr && *brightness->asString() == "dark";
        if (window) {
            theme.apply(*window, dark);
        }
        result->success();
    });
    // The scheme is also the connection's context object, so the connection does not end with this
    // channel by itself. The handle is kept for the destructor, because the lambda uses this
    // object's task holder.
    m_schemeChanges = QObject::connect(&colorScheme, &DesktopColorScheme::changed, &colorScheme,
                                       [this, messenger = QPointer<engine::BinaryMessenger>(&messenger),
                                        &colorScheme] {
                                           m_tasks.start(announcePlatformBrightness(messenger, colorScheme.prefersDark()));
                                       });
}

AppearanceChannel::~AppearanceChannel() {
    // This runs before the members are destroyed, so no later change signal can reach the task
    // holder.
    QObject::disconnect(m_schemeChanges);
}

} // namespace vantrel
