#pragma once

namespace vantrel {

class BrowserTransferFacade;
class CloudFacade;
class ConversationsFacade;
class MediaFacade;
class SettingsFacade;

// The application as the views see it: one facade per feature, each with its read models and
// commands. AppState builds them and they live as long as it does; a view includes the facade it
// uses and the records it shows, nothing else of the core.
struct AppFacades {
    ConversationsFacade& conversations;
    MediaFacade& media;
    CloudFacade& cloud;
    BrowserTransferFacade& browserTransfer;
    SettingsFacade& settings;
};

} // namespace vantrel
