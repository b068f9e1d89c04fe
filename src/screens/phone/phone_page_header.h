#pragma once


#include <QWidget>

#include "models/appearance.h"

class QHBoxLayout;

namespace vantrel {

class DesktopShellElidedLabel;
class PhoneIconButton;

// The title bar of a page pushed over the phone tabs: the back button, the title with an optional
// smaller status line under it, and an optional action icon at the right. The title and the status
// line are cut with an ellipsis, so a long name never pushes the buttons off the screen.
class PhonePageHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhonePageHeader)

public:
    static constexpr int kHeight = 56;

    // Which buttons the bar shows besides the title.
    enum class Buttons { back, backAndAction, action };

    explicit PhonePageHeader(Buttons buttons = Buttons::back, QWidget* parent = nullptr);

    // `actionGlyph` and `actionTooltip` matter only with an action.
    void present(const QString& title, const QString& subtitle, Brightness brightness,
                 const QString& actionGlyph = {}, const QString& actionTooltip = {});
    QString title() const;
    QString subtitle() const;
    // Puts `widget` at the right end, after the action icon (a text button such as `done`).
    void addTrailing(QWidget* widget);

Q_SIGNALS:
    void backRequested();
    void actionRequested();

private:
    QHBoxLayout* m_row;
    PhoneIconButton* m_back;
    DesktopShellElidedLabel* m_title;
    DesktopShellElidedLabel* m_subtitle;
    PhoneIconButton* m_action;
};

} // namespace vantrel
