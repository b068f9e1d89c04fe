#pragma once

#include <QIcon>

namespace vantrel {

// The application's icon (the same picture the installed desktop entry names as "vantrel"), built
// into the program so the window shows it wherever it runs.
QIcon applicationIcon();

} // namespace vantrel
