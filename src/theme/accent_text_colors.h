#pragma once

#include <QColor>

namespace vantrel {

// Secondary lines on an accent-filled surface (a sent bubble), the same in both looks. White at any
// opacity reads at most 3.8:1 on the accent, so they take the darkest page colour of the dark look,
// which reads 4.8:1.
QColor secondaryTextOnAccent();

} // namespace vantrel
