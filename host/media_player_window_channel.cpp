/*
 * Serves the application's requests to open and close one detached player window and reports back
 * when the user closes it. A request enters through the handler set in the constructor, which
 * calls open() or close(); open() itself starts with close(), so two windows are not held at once.
 * An attempt to open takes a new number, and the close callback carries it back to userClosed(),
 * which compares it with the current one before it lets the window go and starts sendClosed() as a
 * task.
 */
#include "host/media_player_window_channel.h"

#include <QLoggingCategory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcPlayerWindowChannel, "vantrel.host.player_window")

namespace vantrel {
namespace {

constexpr char kOpenMethod[] = "open";
constexpr char kClosedMethod[] = "onClosed";

// The "payload" text of the arguments; empty when they are not a map or hold no text there.
std::string payloadOf(const engine::EncodableValue& arguments) {
    const engine::EncodableValue* payload = arguments.find("payload");
    const std::string* text = payload != nullptr ? payload->asString() : nullptr;
    return text != nullptr ? *text : std::string();
}

// A coroutine: the channel and the method name live in its frame across the co_await, but the
// messenger is held by reference and must still exist while it runs.
QCoro::Task<> sendClosed(engine::BinaryMessenger& messenger) {
    const engine::MethodChannel channel(messenger, std::string(MediaPlayerWindowChannel::kName));
    std::string method(kClosedMethod);
    const engine::MethodResult answer = co_await channel.invokeMethod(std::move(method));
    // The window is already gone by now, so a failed answer is logged and nothing is undone or
    // sent again.
    if (!answer.isSuccess()) {
        qCWarning(lcPlayerWindowChannel) << "the main engine did not take onClosed";
    }
}

} // namespace

MediaPlayerWindowChannel::MediaPlayerWindowChannel(engine::BinaryMessenger& messenger,
                                                   PlayerWindowOpener* opener)
    : m_messenger(messenger), m_opener(opener), m_registration(messenger, std::string(kName)) {
    engine::MethodChannel(messenger, std::string(kName))
        .setMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                if (call.method == kOpenMethod) {
                    const std::string payload = payloadOf(call.arguments);
                    if (payload.empty()) {
                        qCWarning(lcPlayerWindowChannel) << "open without a payload";
                        result->error(std::string(kInvalidArgs), std::string(kPayloadRequired));
                    } else if (open(payload)) {
                        result->success();
                    } else {
                        result->error(std::string(kWindowFailed), "the player window could not be created");
                    }
                } else if (call.method == kCloseMethod) {
                    close();
                    result->success();
                } else {
                    result->notImplemented();
                }
            });
}

// The window goes before the handler: it reports nothing on the way.
MediaPlayerWindowChannel::~MediaPlayerWindowChannel() {
    close();
}

bool MediaPlayerWindowChannel::open(const std::string& payload) {
    // The window it replaces closes without "onClosed": the application asked for the new one.
    close();
    if (m_opener == nullptr) {
        qCWarning(lcPlayerWindowChannel) << "no player windows can be made here";
        return false;
    }
    // Counted before the opener runs, since the callback captures the number; a failed attempt
    // therefore uses one up too.
    const std::uint64_t number = ++m_windowNumber;
    // A report that comes after the channel went (a window that outlived it) is dropped.
    m_window = m_opener->open(payload, [this, number, alive = m_tasks.guard()] {
        if (alive) {
            userClosed(number);
        }
    });
    if (!m_window) {
        qCWarning(lcPlayerWindowChannel) << "the player window could not be created";
        return false;
    }
    qCInfo(lcPlayerWindowChannel) << "player window" << number << "opened";
    return true;
}

void MediaPlayerWindowChannel::close() {
    if (m_window) {
        qCInfo(lcPlayerWindowChannel) << "player window" << m_windowNumber << "closed by the application";
        m_window.reset();
    }
}

void MediaPlayerWindowChannel::userClosed(std::uint64_t window) {
    // With window 1 replaced by window 2, a late report from 1 finds 1 != 2 and is dropped. After
    // close() the number is unchanged, so there the empty m_window stops it.
    if (!m_window || window != m_windowNumber) {
        return;
    }
    // `window` was taken by value and stays readable even if the reset destroys the callback that
    // carried it.
    m_window.reset();
    qCInfo(lcPlayerWindowChannel) << "player window" << window << "closed by the user; onClosed sent";
    m_tasks.start(sendClosed(m_messenger));
}

} // namespace vantrel
