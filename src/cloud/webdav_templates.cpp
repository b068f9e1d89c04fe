/*
 * Supplies the fixed table of WebDAV presets, built on the first call and returned by reference,
 * so callers share one list.
 */
#include "cloud/webdav_templates.h"

namespace vantrel {

const std::vector<WebDavTemplate>& webDavTemplates() {
    // Entries are positional, so a value must follow the field order of WebDavTemplate. Keep the
    // custom entry first, as the header promises.
    static const std::vector<WebDavTemplate> kTemplates{
        {"custom", "Custom WebDAV", "https", "", std::nullopt, "/", TextKey::cloudTemplateCustomHint},
        {"infinicloud", "InfiniCLOUD", "https", "webdav.infini-cloud.net", 443, "/", std::nullopt},
        {"yandex", "Yandex.Disk", "https", "webdav.yandex.com", 443, "/", std::nullopt},
        {"opendrive", "OpenDrive", "https", "webdav.opendrive.com", 443, "/", std::nullopt},
        {"synology", "Synology", "https", "", 5006, "/", TextKey::cloudTemplateSynologyHint},
        {"mailru", "Cloud Mail.ru", "https", "webdav.cloud.mail.ru", 443, "/", std::nullopt},
        {"wd_my_cloud_home", "WD My Cloud Home", "https", "", std::nullopt, "/",
         TextKey::cloudTemplateWdHint},
    };
    return kTemplates;
}

} // namespace vantrel
