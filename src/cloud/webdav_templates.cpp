#include "cloud/webdav_templates.h"

namespace vantrel {

const std::vector<WebDavTemplate>& webDavTemplates() {
    static const std::vector<WebDavTemplate> kTemplates{
        {"custom", "Custom WebDAV", "https", "", std::nullopt, "/", "填写服务器地址、端口与根目录"},
        {"infinicloud", "InfiniCLOUD", "https", "webdav.infini-cloud.net", 443, "/", std::nullopt},
        {"yandex", "Yandex.Disk", "https", "webdav.yandex.com", 443, "/", std::nullopt},
        {"opendrive", "OpenDrive", "https", "webdav.opendrive.com", 443, "/", std::nullopt},
        {"synology", "Synology", "https", "", 5006, "/", "填写 NAS 主机名或 IP，默认 WebDAV 端口 5006"},
        {"mailru", "Cloud Mail.ru", "https", "webdav.cloud.mail.ru", 443, "/", std::nullopt},
        {"wd_my_cloud_home", "WD My Cloud Home", "https", "", std::nullopt, "/", "填写 My Cloud Home 设备地址"},
    };
    return kTemplates;
}

} // namespace vantrel
