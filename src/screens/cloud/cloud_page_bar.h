#pragma once

#include <optional>

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vantrel {

class DesktopShellElidedLabel;
class IconButton;

// The title bar of a cloud page: a back arrow, the title and the page's action buttons at the end.
class CloudPageBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudPageBar)

public:
    // With a back arrow whose tooltip is `backTooltip`; without one when none is given (a page that
    // is not pushed).
    CloudPageBar(const QString& title, std::optional<QString> backTooltip, QWidget* parent);

    void setTitle(const QString& title);
    // Adds an icon button (named `objectName`, `tooltip` as its tooltip) at the end of the bar.
    IconButton* addAction(const QString& glyph, const QString& tooltip, const QString& objectName);
    IconButton* backButton() const { return m_back; }

Q_SIGNALS:
    void backPressed();

private:
    IconButton* m_back = nullptr;
    DesktopShellElidedLabel* m_title;
    QHBoxLayout* m_layout;
};

} // namespace vantrel
