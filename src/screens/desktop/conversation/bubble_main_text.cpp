/*
 * Builds the main label of a bubble and hides which of two label classes it is: callers hold a
 * plain QLabel, and the kind given at creation decides the class. Setting and reading the text
 * cast back to those two classes, so a third class would need a branch in both functions.
 */
#include "screens/desktop/conversation/bubble_main_text.h"

#include <QLabel>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "widgets/breakable_text_label.h"

namespace vantrel {

QLabel* makeBubbleMainText(TransferKind kind, const char* objectName) {
    QLabel* label = nullptr;
    if (kind == TransferKind::text || kind == TransferKind::clipboard) {
        label = new BreakableTextLabel;
    } else {
        label = new DesktopShellElidedLabel;
    }
    label->setObjectName(QString::fromLatin1(objectName));
    // A right click or a long press goes to the bubble (its action menu), also over selectable text.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

void setBubbleMainText(QLabel& label, const QString& text) {
    if (auto* whole = qobject_cast<BreakableTextLabel*>(&label)) {
        whole->setFullText(text);
    } else if (auto* name = qobject_cast<DesktopShellElidedLabel*>(&label)) {
        name->setFullText(text);
    }
}

QString bubbleMainFullText(const QLabel& label) {
    if (const auto* whole = qobject_cast<const BreakableTextLabel*>(&label)) {
        return whole->fullText();
    }
    if (const auto* name = qobject_cast<const DesktopShellElidedLabel*>(&label)) {
        return name->fullText();
    }
    // The bubble's width measurement also passes its plain labels here, such as the status line;
    // their own text is the full text.
    return label.text();
}

} // namespace vantrel
