#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_oauth_helper.h"
#include "cloud/cloud_result.h"
#include "cloud/google_oauth_config.h"
#include "utils/owned_task.h"

namespace vantrel {

// The Drive ids the user picked, in the picker's order (at least one).
struct GoogleDrivePickerResult {
    std::vector<std::string> fileIds;
};

// Google's own file picker, opened in the browser through the OAuth page with the picker's client id:
// the redirect carries the ids of the picked items. The page carries no state (the picker does not
// return one), so its redirect is told apart by the picker's own scheme.
class GoogleDrivePicker {
public:
    GoogleDrivePicker(CloudOAuthHelper& oauth, GoogleOAuthConfig config)
        : m_oauth(oauth), m_config(std::move(config)) {}

    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // None when the user closed the page, refused or picked nothing. Fails without a client id
    // ("未配置 GoogleOAuthConfig.pickerClientId"), with one of the wrong form, and when the picker
    // reports an error ("Google Picker 失败: <error>").
    OwnedTask<CloudResult<std::optional<GoogleDrivePickerResult>>> pickFiles();

    // What a redirect says: its "error" ("access_denied" and "user_cancelled" are a refusal: none), else
    // the trimmed, non-empty parts of "picked_file_ids" split at "," (none when there are none).
    static CloudResult<std::optional<GoogleDrivePickerResult>> pickedFiles(const OAuthParameters& redirect);

private:
    CloudOAuthHelper& m_oauth;
    GoogleOAuthConfig m_config;
    // Last, so it ends first: every coroutine of the picker stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
