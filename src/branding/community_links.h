#pragma once

#include <string_view>

namespace vantrel {

// The addresses of the community and information links (the "me" page, the phone's profile tab, the
// group-join confirmations and the radar's web-site button), of the store's review page and of the
// support mailbox that feedback mails go to. Settings of the build: a default-made value holds this
// build's addresses. None is known for this product yet, and a control whose address is empty is not
// shown.
struct CommunityLinks {
    std::string_view telegramGroup;
    std::string_view whatsAppGroup;
    std::string_view forumPage;
    std::string_view chatServerInvite;
    std::string_view website;
    std::string_view privacyPolicy;
    std::string_view termsOfUse;
    std::string_view technicalSupport;
    std::string_view appStoreReview;
    // A mail address without the "mailto:" scheme.
    std::string_view feedbackMail;
};

} // namespace vantrel
