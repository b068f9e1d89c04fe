#pragma once

#include <string>
#include <string_view>

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// Asks the host to open web and mail links on "tessary/external_links". A host that does not serve
// the channel answers false, so the caller shows its "unable to open" notice. A light handle without
// state; it must outlive the calls it started.
class ExternalLinkService {
public:
    static constexpr std::string_view kChannel = "tessary/external_links";
    static constexpr std::string_view kFeedbackSubject = "Vantrel Feedback";
    static constexpr std::string_view kFeedbackBody = "App Version: 1.0.9\n\n";

    explicit ExternalLinkService(engine::BinaryMessenger& messenger) : m_messenger(messenger) {}

    // "open" with {"url": the link's text}: the host's boolean answer; null or a host without the call
    // gives false. A host error is thrown as HostCallError.
    QCoro::Task<bool> open(QUrl url) const;
    // open() of a mail to `address` with the feedback subject and body.
    QCoro::Task<bool> openMail(std::string_view address) const;

    // "mailto:" + address + "?" + the form-encoded subject and body (a space becomes "+").
    static QUrl feedbackMailUrl(std::string_view address);

private:
    engine::BinaryMessenger& m_messenger;
};

} // namespace vantrel
