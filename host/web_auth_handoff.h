#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace vantrel {

// The callback address the browser started this process with (the first argument of the sign-in
// callback scheme), else nothing: a normal start.
std::optional<QString> webAuthCallbackArgument(const QStringList& arguments);

// What the second start of the application does with a callback address: hands it to the running
// instance's sign-in receiver at `socketPath` and waits for its answer. The exit status: 0 taken,
// 1 ignored (no sign-in pending, or not this sign-in's), 2 no running instance answered.
int handOffWebAuthCallback(const QString& callbackUrl, const QString& socketPath);

// Registers `executable` as the desktop's handler of the callback scheme: a hidden desktop entry with
// the scheme's x-scheme-handler type in `applicationsFolder` (the user's applications folder),
// written only when it differs. False, logged, when it cannot be written.
bool registerWebAuthCallbackScheme(const QString& applicationsFolder, const QString& executable);

} // namespace vantrel
