#pragma once

#include <functional>
#include <string>

#include <QUrl>
#include <QUrlQuery>

#include "platform/web_authentication.h"

namespace vantrel {

// A facility whose "user" answers every page at once with the callback the test makes from it.
class AnsweringAuthenticator final : public WebAuthenticator {
public:
    std::function<std::string(const QUrlQuery& page)> answer;
    QCoro::Task<WebAuthenticationOutcome> authenticate(std::string url, std::string) override {
        co_return WebAuthenticationOutcome{answer(QUrlQuery(QUrl(QString::fromStdString(url)))), {}, {}};
    }
    void cancel() override {}
};

} // namespace vantrel
