#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace vantrel {

class DesktopShellElidedLabel;
class IconButton;
struct AppColorSet;

// The bar at the top of a page opened from the media screen: a back chevron (or, in a select mode, a
// close button), the title on one line, and the page's actions at the right end.
class MediaPageHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPageHeader)

public:
    explicit MediaPageHeader(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setColors(const AppColorSet& colors);
    // Shows the close button in place of the back chevron.
    void setClosing(bool closing);
    void addAction(QWidget* action);

    IconButton& backButton() const { return *m_back; }
    IconButton& closeButton() const { return *m_close; }

private:
    IconButton* m_back;
    IconButton* m_close;
    DesktopShellElidedLabel* m_title;
    QHBoxLayout* m_actions;
};

// Puts a search glyph in the colour at the start of a search field.
void addSearchGlyph(QLineEdit& field, const QColor& color);

} // namespace vantrel
