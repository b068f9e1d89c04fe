#pragma once

#include "cloud/cloud_drive_service.h"
#include "cloud/token_provider_context.h"

namespace vantrel {

// What the drive service makes the providers of its accounts other than WebDAV with: the token
// providers (Dropbox, OneDrive, pCloud) from the context. Google Drive accounts share the service's
// one Google Drive provider.
CloudDriveService::ProviderFactory tokenProviderFactory(TokenProviderContext context);

} // namespace vantrel
