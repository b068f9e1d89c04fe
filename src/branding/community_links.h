#pragma once

#include <string_view>

namespace vantrel {

// The addresses of the community and information links (the "me" pages and the group-join
// confirmations). Settings of the build, kept here only. None is known for this product yet: an
// empty address makes its row say that the link cannot be opened.
struct CommunityLinks {
    static constexpr std::string_view kTelegramGroup = "";
    static constexpr std::string_view kWhatsAppGroup = "";
    static constexpr std::string_view kForumPage = "";
    static constexpr std::string_view kChatServerInvite = "";
    static constexpr std::string_view kWebsite = "";
    static constexpr std::string_view kPrivacyPolicy = "";
    static constexpr std::string_view kTermsOfUse = "";
    static constexpr std::string_view kTechnicalSupport = "";
};

} // namespace vantrel
