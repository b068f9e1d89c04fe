/*
 * Serves a channel through which the application asks the desktop to open an address. A call
 * passes through three steps: the text is parsed strictly, its scheme is checked against a short
 * list, and only then does the opener see it. The opener is held by reference and must outlive the
 * handler.
 */
#include "host/external_links_channel.h"

#include <memory>
#include <string>

#include <QDesktopServices>
#include <QLoggingCategory>

#include "engine/method_channel.h"

Q_LOGGING_CATEGORY(lcExternalLinks, "vantrel.host.links")

namespace vantrel {
namespace {

// Only addresses meant for a browser or a mail program leave the application.
bool isOpenableAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return true;
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

bool DesktopLinkOpener::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

ExternalLinksChannel::ExternalLinksChannel(engine::BinaryMessenger& messenger, LinkOpener& opener)
    : m_registration(messenger, std::string(kName)) {
    engine::MethodChannel(messenger, std::string(kName))
        .setMethodCallHandler([&opener](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
            if (call.method != "open") {
                result->notImplemented();
                return;
            }
            const engine::EncodableValue* text = call.arguments.find("url");
            const std::string* address = text != nullptr ? text->asString() : nullptr;
            // Strict mode rejects malformed text where Qt's default mode would try to repair it.
            // Missing text becomes an empty QUrl, which is not valid and fails the next check.
            const QUrl url = address != nullptr ? QUrl(QString::fromStdString(*address), QUrl::StrictMode) : QUrl();
            if (!url.isValid() || !isOpenableAddress(url)) {
                qCWarning(lcExternalLinks) << "not an address to open:" << url.scheme();
                result->success(engine::EncodableValue(false));
                return;
            }
            const bool opened = opener.openUrl(url);
            if (!opened) {
                qCWarning(lcExternalLinks) << "the desktop did not open a" << url.scheme() << "address";
            }
            result->success(engine::EncodableValue(opened));
        });
}

} // namespace vantrel
