/*
 * Keeps the user interface's text keys in one macro list and derives from it the enumeration, the
 * number of keys and the array of names. Each derivation defines a small macro, hands it to the
 * list, which applies it to every key in turn, and undefines it again. Because all of them walk
 * the same list, a key's number is at once its enumerator value, its place in kNames and its place
 * in a language's TextTable. Code goes from key to name through EnumNames and from name to key
 * through textKeyForName, which searches an index built from the same names.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/enum_names.h"

namespace vantrel {

// Every key of the text catalogue, in catalogue order; X(name) for each. A key that is a C++ keyword
// carries a trailing underscore here ("delete_"); its catalogue name has none.
// clang-format off
#define VANTREL_TEXT_KEYS(X) \
    X(defaultUserName) X(defaultSignature) X(settings) X(done) X(cancel) X(save) X(close) X(ok) X(clear) \
    X(delete_) X(refresh) X(help) X(discover) X(chats) X(media) X(cloudTab) X(me) X(history) X(favorites) \
    X(playlists) X(newPlaylist) X(renamePlaylist) X(deletePlaylist) X(deletePlaylistConfirm) \
    X(playlistNameHint) X(noPlaylistsYet) X(noFavoritesYet) X(playlistMissing) X(playlistEmpty) \
    X(addToFavorites) X(removeFromFavorites) X(addedToFavorites) X(removedFromFavorites) X(addToPlaylist) \
    X(addedToPlaylist) X(alreadyInPlaylist) X(addToPlaylistFailed) X(removeFromCurrentPlaylist) X(pinFavorite) X(unpinFavorite) \
    X(addToFavoritesFailed) \
    X(importMedia) X(importAsReference) X(importAsReferenceHint) X(importFromAlbumPhotos) \
    X(importFromAlbumPhotosHint) X(importFromAlbumVideos) X(importFromAlbumVideosHint) \
    X(importMediaResult) \
    X(fileActionUploadDrive) X(importDuplicateTitle) X(importDuplicateMessage) X(importDuplicateUseExisting) \
    X(importDuplicateKeepNewCopy) X(importNoCloudAccount) X(importNoCloudAccountHint) X(mediaLibraryImportFailed) \
    X(filePickerUnavailable) \
    X(playlistItemCount) X(fileActionView) X(fileActionShare) X(fileActionRealPath) \
    X(fileActionGuidedPath) X(fileActionRelocate) X(importFromICloudHint) X(iCloudAccount) \
    X(iCloudOnlyApple) X(iCloudExportSuccess) X(iCloudExportCancelled) X(googleDriveDownloadFailed) \
    X(fileRelocateSuccess) X(fileRelocateFailed) X(fileUnavailableHint) X(realPathLabel) \
    X(guidedPathLabel) X(pathUnavailable) X(temporaryFileBadge) X(deleteRecord) X(deleteRecordOnly) \
    X(deleteLocalRecordSuccess) X(deleteLocalFileAndRecords) X(deleteLocalFileConfirm) X(deleteSentFileConfirm) \
    X(deleteLocalFileFailed) \
    X(shareUnavailable) \
    X(shareCopiedToClipboard) X(openWithOtherApp) X(openWithOtherAppHint) X(textPreviewTruncated) \
    X(mediaPlayerFallbackHint) \
    X(cloudAddAccountTitle) X(cloudWebDavSubtitle) X(cloudDropboxSubtitle) X(cloudServerTemplate) \
    X(cloudProtocol) X(cloudHost) X(cloudPortOptional) X(cloudRootPath) \
    X(cloudUsername) X(cloudPassword) X(cloudLabelOptional) X(cloudTestAndSave) \
    X(cloudAuthorizationIntro) X(cloudStartAuthorization) X(cloudWaitingForAuthorization) X(cloudHostRequired) \
    X(cloudDropboxAppKeyMissing) \
    X(cloudCredentialsRequired) X(cloudAccountAdded) X(cloudAccountConnected) X(cloudConnectionFailed) \
    X(cloudAuthorizationFailed) X(cloudKeyringUnavailable) X(cloudAccountNotSaved) X(cloudNotSecureServer) \
    X(cloudCertificateUntrusted) X(cloudCertificateExpired) X(cloudCertificateWrongHost) X(cloudWrongCredentials) \
    X(cloudHostNotFound) X(cloudConnectionRefused) X(cloudSignInCanceled) X(cloudSignInTimedOut) \
    X(cloudConnectedAccounts) X(cloudRecentFolders) X(cloudStatusTitle) X(cloudStatusSubtitle) \
    X(cloudAddAccountButton) X(cloudAddAccountEmptyButton) X(cloudTransferTasks) X(cloudNoAccountsTitle) \
    X(cloudNoAccountsText) X(cloudNoRecentFolders) X(cloudReauthorize) X(cloudReauthorizeFailed) \
    X(cloudReauthorizeDone) X(cloudReauthorizeCanceled) X(cloudDeleteAccountTitle) X(cloudDeleteAccountConfirm) \
    X(cloudDeleteFailed) X(cloudChooseAccount) X(cloudNoAccountTitle) X(cloudNoAccountText) \
    X(cloudGoAdd) X(cloudBack) X(cloudUpload) X(cloudDownload) \
    X(cloudImportFrom) X(cloudTransfersTitle) X(cloudClearHistory) X(cloudActiveTab) \
    X(cloudHistoryTab) X(cloudNoActiveTasks) X(cloudNoHistory) X(cloudClearHistoryConfirm) \
    X(cloudDownloadProgress) X(cloudDownloadProgressUnknown) X(cloudNoTransfers) X(cloudCountRunning) \
    X(cloudCountQueued) X(cloudCountPaused) X(cloudStatusRunning) X(cloudStatusCompleted) \
    X(cloudKindMusic) X(cloudKindText) X(cloudRootFolder) X(cloudNewFolder) \
    X(cloudTransferQueue) X(cloudPickDownloadHint) X(cloudPickUploadHint) X(cloudBrowseHint) \
    X(cloudOfflineCache) X(cloudUploadHere) X(cloudLoadFailed) \
    X(cloudFolderEmpty) X(cloudReconnect) X(cloudDownloadSelected) X(cloudAccountMissing) \
    X(cloudSignedOut) X(cloudOpening) X(cloudConnecting) X(cloudDownloadingName) \
    X(cloudPlayAfterDownload) X(cloudView) X(cloudPlayOrOpen) X(cloudDownloadToDevice) \
    X(cloudPreparingToOpen) X(cloudOpenFailed) X(cloudQueuedDownload) \
    X(cloudDownloading) X(cloudDownloadFailed) X(cloudAccountUnavailable) X(cloudDownloadingStep) \
    X(cloudQueueingUpload) X(cloudUploadQueueFailed) X(cloudLocalFileUnreadable) X(cloudQueuedUpload) \
    X(cloudUploadUnsupported) X(cloudChooseFilesNotFolder) X(cloudQueueingStep) X(cloudQueuedUploads) \
    X(cloudFolderName) X(cloudCreate) X(cloudCreatingFolder) X(cloudCreateFailed) \
    X(cloudFolderCreated) X(cloudTemplateCustomHint) X(cloudTemplateSynologyHint) X(cloudTemplateWdHint) \
    X(cloudSignInDeclined) X(cloudPickFromGoogleDrive) X(cloudPickFromGoogleDriveFiles) \
    X(cloudGoogleDriveFolderEmpty) X(cloudGoogleDriveBrowseHint) X(cloudReconnectFailed) \
    X(cloudOpeningGooglePicker) X(cloudImportedToAppFolder) X(cloudImportFailed) X(cloudNothingPicked) \
    X(cloudKeyringUnreadable) X(cloudKeyringUnwritable) X(cloudKeyringUnclearable) \
    X(cloudServerUnreachable) X(cloudServerNotAnswering) X(cloudNameTaken) X(cloudServerForbidden) X(cloudServerNotFound) \
    X(cloudServerUnsupported) X(cloudServerFull) X(cloudServerFailed) X(cloudServerRefused) X(cloudTooManyRedirects) \
    X(cloudTransferIncomplete) X(cloudUploadSourceMissing) X(cloudPlayerUnavailable) X(cloudTransferInterrupted) \
    X(cloudTransferAccountMissing) \
    X(cloudDropboxNotConfigured) X(cloudOneDriveNotConfigured) X(cloudPCloudNotConfigured) \
    X(cloudPickerNotConfigured) X(cloudPickerClientIdMalformed) X(cloudPickerFailed) X(cloudOneDriveClosed) \
    X(cloudProviderNotCreated) X(cloudUploadNotImplemented) \
    X(playbackSpeed) X(playAll) X(noPlayableMedia) X(nextTrack) X(previousTrack) X(nowPlayingQueue) \
    X(playModeSingleLoop) X(playModeListSequential) X(playModeListShuffle) X(playModeSingleLoopHint) \
    X(playModeListSequentialHint) X(playModeListShuffleHint) X(noNextTrack) X(noPreviousTrack) \
    X(miniPlayerGuideTitle) X(miniPlayerGuideBody) X(documents) X(textMessages) X(search) X(select) \
    X(selectedCount) X(webTransferActiveLabel) X(chatReceivedFolder) X(profile) X(profileInfo) \
    X(linkIdCopied) X(feedback) X(appStoreReview) X(joinGroupChat) X(joinUserCommunity) \
    X(joinTelegramGroup) X(confirmJoinTelegramGroup) X(joinWhatsAppGroup) X(confirmJoinWhatsAppGroup) \
    X(redditCommunity) X(discordChannel) X(aboutOrvane) X(officialWebsite) X(officialWebsiteSubtitle) \
    X(multiDeviceTransfer) X(privacyPolicy) X(termsOfUse) X(technicalSupport) X(editProfile) \
    X(storageUsed) X(cache) X(total) X(webTransfer) X(webTransferDescription) X(copyWebTransferAddress) \
    X(webTransferAddressCopied) X(webTransferTips) X(createWebTransferSession) X(stopWebTransferSession) \
    X(webTransferShortCodeLabel) X(webTransferAddressLabel) X(webTransferQrCodeLabel) \
    X(webTransferQrCodeUnavailable) X(saveWebTransferQrCode) X(webTransferQrCodeSaved) \
    X(webTransferQrCodeSaveFailed) X(webTransferStartFailed) X(webTransferPhaseWaiting) \
    X(webTransferPhasePendingAuth) X(webTransferPhaseAuthorized) X(webTransferPhaseRejected) \
    X(webTransferPhaseInactive) X(webTransferJoinRequestTitle) X(webTransferApproveJoin) \
    X(webTransferRejectJoin) X(pickWebTransferFiles) X(webTransferSharedFiles) X(webTransferReceivedFiles) \
    X(exportAsZip) X(exportAsZipFailed) X(webTransferBatchDownloadHint) \
    X(webPageTitle) X(webPageSameNetwork) X(webPageRefreshStatus) X(webPageConnecting) X(webPageIntro) \
    X(webPageChooseFiles) X(webPageUploadedFiles) X(webPageDownloadableFiles) X(webPageDownloadAllZip) \
    X(webPageNoUploadedFiles) X(webPageNoDownloadableFiles) X(webPageNothingUploaded) X(webPageNothingShared) \
    X(webPageSessionInvalid) X(webPageConnected) X(webPageRejected) X(webPageWaitingForSession) \
    X(webPageUploading) X(webPageUploadFailed) X(webPageUploadDone) X(webPageCreateSessionAgain) \
    X(emailUnavailable) \
    X(linkUnavailable) X(appLegalese) X(avatar) X(tapToChangePhoto) X(nickname) X(signature) \
    X(preferences) X(receiveConfirmation) X(receiveConfirmationSubtitle) X(autoImportPhotos) \
    X(autoImportVideos) X(storageAndCache) X(clearCache) X(cacheCleared) X(receiveLocation) \
    X(receiveLocationCommon) X(receiveLocationPhotos) X(receiveLocationVideos) X(receiveLocationAudio) \
    X(receiveLocationFiles) X(receiveLocationFolders) X(resetReceiveLocation) X(chooseFolderCanceled) \
    X(chooseLanguage) X(countryLanguage) X(appearance) X(chooseAppearance) X(themeSystem) X(themeLight) \
    X(themeDark) X(changeAvatar) X(chooseFromAlbum) X(noAvatarSelected) \
    X(avatarUploadTitle) X(avatarDropOrChoose) X(avatarSaveHint) X(saveAvatar) \
    X(discoverDevices) \
    X(discoveryDescription) X(stopCurrentScan) X(startScan) X(discoveringDevices) X(scanStopped) \
    X(cannotFindAnyone) X(scanningNearby) X(scanningPaused) X(realtime) X(notConnected) X(connecting) \
    X(connected) X(connectionFailedRescan) X(connectionStatus) X(deleteConversation) \
    X(deleteConversationWarning) X(offlineCannotSend) X(autoReceive) X(confirmReceive) X(justNow) \
    X(mePrefix) X(autoReceiveStatus) X(confirmBeforeReceive) X(peerOfflineCannotSendMessage) X(album) \
    X(video) X(audio) X(file) X(clipboard) X(folder) X(clipboardEmpty) X(peerOfflineQueueFileHint) \
    X(fileQueuedForLanDelivery) X(queued) X(noContentSelected) X(collapseMore) X(more) X(sendTextHint) \
    X(dropFilesHint) X(send) X(clipboardContent) X(unnamed) X(cannotOpenFile) X(receive) X(reject) X(open) \
    X(viewLocation) X(textMessage) X(noMessages) X(historyRefreshed) X(clearHistory) \
    X(clearHistoryWarning) X(historyCleared) X(historyHelpText) X(noTransferRecords) X(noMatchingRecords) \
    X(today) X(yesterday) X(earlier) X(searchFilesOrDevices) X(all) X(images) X(imageGroupTitle) X(videos) X(files) \
    X(unknownDevice) X(sent) X(received) X(sending) X(pendingReceive) X(pendingConfirm) X(paused) X(pause) \
    X(play) X(copied) X(resume) X(retry) X(failed) X(cancelled) X(resend) X(keepForegroundTip) \
    X(cancelTransfer) X(cancelTransferConfirm) X(deleteActiveTransferConfirm) X(tapDiscForLyrics) \
    X(tapLyricsForDisc) X(noLyricsFound) X(transferDetails) X(copyTransferDiagnostics) \
    X(transferDiagnosticsCopied) X(transferDiagnosticsUnlocked) X(transferDiagnosticsLocked) \
    X(fileStatusCompleted) X(fileStatusError) X(fileStatusCancelled) X(fileStatusTransferring) \
    X(fileStatusPending) X(transferFileSummary) X(rejected) X(rejectedByPeer) X(folderPreparing) \
    X(filePreparing) X(nearbyWifiPermissionHint) X(recall) X(copy) X(messageCopied) X(recallConfirm) \
    X(recallSuccess) X(recallFailed) X(recallExpired) X(deleteMessageConfirm) X(localOriginalLocation) \
    X(notSaved) X(systemPhotos) X(systemVideoLibrary) X(savedTo) X(saveAfterReceive) X(fileSendFailed) \
    X(picturesPartlySaved) \
    X(transferFailureReceiveFolderNotWritable) X(transferFailureDiskFull) X(transferFailureFileNotWritten) \
    X(transferFailureArrivedIncomplete) X(transferFailureSenderStopped) X(transferFailureConnectionLost) \
    X(transferFailureFileChanged) \
    X(minutesAgo) X(hoursAgo) X(sentTo) X(fromPeer) X(kindText) X(kindImage) X(kindVideo) X(kindAudio) \
    X(kindFile) X(kindClipboard) X(kindFolderZip)
// clang-format on

// A text of the user interface. Screens name texts by these keys; `enumName` gives the catalogue name.
enum class TextKey : std::uint16_t {
// Turns each key into an enumerator followed by a comma; the comma after the last one is allowed
// in an enumeration. No value is written out, so the numbers run from 0 in list order:
// defaultUserName is 0, defaultSignature 1, settings 2, and delete_ 9. The trailing underscore is
// needed here because `delete` alone is a C++ keyword and could not be an enumerator. The 16-bit
// underlying type has room for the values 0 to 65535, and a list that ran past that would not
// compile.
#define VANTREL_TEXT_KEY_ENUMERATOR(name) name,
    // A key added, removed or moved in the list renumbers every key behind it. Code that uses the
    // enumerators follows when it is recompiled, but a number kept outside the program would then
    // mean a different text, so the catalogue name is the form to store or exchange. The language
    // tables have to change in the same step: makeTextTable compares the number of entries with
    // kTextKeyCount and each entry's key with its position. With a new key put after `settings`,
    // for example, `done` moves from 3 to 4, and its entry must move to index 4 in each table.
    VANTREL_TEXT_KEYS(VANTREL_TEXT_KEY_ENUMERATOR)
#undef VANTREL_TEXT_KEY_ENUMERATOR
};

// Counts the keys by adding one for each: the list expands to `0 +1 +1 +1` and so on, so a list of
// three keys would give 3. The leading 0 gives the sum a first operand and makes an empty list
// count as 0. The enumeration therefore needs no extra last member for the count, which would
// otherwise be a TextKey without a text. Valid keys have the numbers 0 to kTextKeyCount - 1. As a
// compile-time constant the count can size kNames, the TextTable arrays and the search index,
// which all grow with the list.
inline constexpr std::size_t kTextKeyCount = 0
#define VANTREL_TEXT_KEY_COUNT(name) +1
    VANTREL_TEXT_KEYS(VANTREL_TEXT_KEY_COUNT)
#undef VANTREL_TEXT_KEY_COUNT
    ;

namespace text_key_detail {
// The catalogue name of an enumerator's spelling: the spelling without a trailing underscore.
constexpr std::string_view catalogueName(std::string_view spelling) {
    // Removes one underscore at most: "delete_" has seven characters and becomes the first six,
    // "delete", while "settings" comes back whole. An empty spelling does not end with an
    // underscore, so `size() - 1` is never computed for it and cannot wrap around. The result is a
    // view into the spelling passed in, not a copy, and lasts as long as that text does; the
    // string literals used for kNames last for the whole run. A shortened view has no null
    // character at its end, since the underscore still follows it, so its data() must not be
    // passed on as a C string.
    return spelling.ends_with('_') ? spelling.substr(0, spelling.size() - 1) : spelling;
}
} // namespace text_key_detail

// Supplies the names for TextKey to the general EnumNames template. The language requires a
// specialisation to be declared before the first use that would instantiate the template for that
// type, so it stands in the same header as the enumeration, where code that includes the complete
// key list also gets the names. The specialisation must follow kTextKeyCount and catalogueName,
// because its array uses both.
template <> struct EnumNames<TextKey> {
    // Indexed by a key's number: position 2 holds "settings" and position 9 holds "delete". The
    // `#name` operator turns the spelling in the list into a string literal, and catalogueName
    // then takes off the underscore. The compiler rejects two equal enumerators, but two different
    // spellings can still end up as one name, as `copy` and `copy_` would; the assertion beside
    // the search index in the source file catches that. The array is constexpr, so it is filled
    // before any code runs and can be read during static initialisation and in constant
    // expressions, as the building of that index does.
    static constexpr std::array<std::string_view, kTextKeyCount> kNames{
#define VANTREL_TEXT_KEY_NAME(name) text_key_detail::catalogueName(#name),
        VANTREL_TEXT_KEYS(VANTREL_TEXT_KEY_NAME)
#undef VANTREL_TEXT_KEY_NAME
    };
};

// The key whose catalogue name equals `name` exactly (case matters), or nothing. Binary search over a
// sorted index built at compile time.
std::optional<TextKey> textKeyForName(std::string_view name);

} // namespace vantrel
