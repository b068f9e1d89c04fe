#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "theme/app_colors.h"

namespace vantrel {

class IconButton;

// The rounded card on the elevated surface that the media screen's rows sit on; it lightens under the
// pointer and the whole card takes the tap.
class MediaCardButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaCardButton)

public:
    static constexpr qreal kCornerRadius = 16;

    explicit MediaCardButton(QWidget* parent = nullptr);

    void setColors(const AppColorSet& colors);

protected:
    void paintCard(QPainter& painter) const;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    AppColorSet m_colors = AppColors::colorSet(Brightness::light);
    bool m_hovered = false;
};

// The favourites card: a pink heart on a light pink square, "Favorites", the number of favourites and
// a chevron.
class MediaFavoritesCard final : public MediaCardButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFavoritesCard)

public:
    static constexpr QRgb kHeartPink = 0xFFFF2D55;

    explicit MediaFavoritesCard(QWidget* parent = nullptr);

    void setTexts(QString title, QString count);
    const QString& countText() const { return m_count; }

    QSize sizeHint() const override { return {320, 84}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_count;
};

// A playlist's card: the audio icon, the name (one line, elided), its number of items and an ellipsis
// button (`moreButton`) for its menu.
class MediaPlaylistTile final : public MediaCardButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlaylistTile)

public:
    explicit MediaPlaylistTile(QWidget* parent = nullptr);

    void setTexts(QString name, QString count);
    const QString& name() const { return m_name; }
    IconButton& moreButton() const { return *m_more; }

    QSize sizeHint() const override { return {320, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_name;
    QString m_count;
    IconButton* m_more;
};

} // namespace vantrel
