#pragma once

#include "cloud/cloud_drive_service.h"
#include "cloud/token_provider_context.h"

namespace vantrel {

// What the drive service makes the providers of its token accounts (Dropbox, OneDrive, pCloud) with;
// nothing for the other kinds.
CloudDriveService::ProviderFactory tokenProviderFactory(TokenProviderContext context);

} // namespace vantrel
