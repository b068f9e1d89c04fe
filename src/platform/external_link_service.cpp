#include "platform/external_link_service.h"

#include <utility>
#include <vector>

#include "engine/method_channel.h"
#include "platform/host_call_error.h"

namespace vantrel {

namespace {

constexpr std::string_view kOpenMethod = "open";

// One query component in the form encoding: unreserved characters stay, a space becomes "+", every
// other byte (line feeds and reserved characters included) is percent-encoded.
QString formEncoded(std::string_view text) {
    QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding(" ");
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

} // namespace

QCoro::Task<bool> ExternalLinkService::open(QUrl url) const {
    const engine::MethodChannel channel(m_messenger, std::string(kChannel));
    // Arguments are built before the await: non-trivial temporaries inside an awaited expression are
    // destroyed twice by the compiler in use.
    engine::EncodableMap arguments;
    arguments.emplace_back(engine::EncodableValue(std::string("url")),
                           engine::EncodableValue(url.toString(QUrl::FullyEncoded).toStdString()));
    std::string method(kOpenMethod);
    engine::EncodableValue argumentValue(std::move(arguments));
    const engine::MethodResult result =
        co_await channel.invokeMethod(std::move(method), std::move(argumentValue));
    if (result.isError()) {
        throw HostCallError(result.errorInfo());
    }
    co_return result.isSuccess() && result.value().asBool().value_or(false);
}

QCoro::Task<bool> ExternalLinkService::openMail(std::string_view address) const {
    co_return co_await open(feedbackMailUrl(address));
}

QUrl ExternalLinkService::feedbackMailUrl(std::string_view address) {
    const std::vector<std::pair<std::string_view, std::string_view>> parameters{{"subject", kFeedbackSubject},
                                                                                {"body", kFeedbackBody}};
    QString query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) {
            query += QLatin1Char('&');
        }
        query += formEncoded(name) + QLatin1Char('=') + formEncoded(value);
    }
    QString link =
        QStringLiteral("mailto:") + QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    if (!query.isEmpty()) {
        link += QLatin1Char('?') + query;
    }
    return QUrl(link, QUrl::StrictMode);
}

} // namespace vantrel
