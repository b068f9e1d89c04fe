/*
 * Builds the transport strip of the player and keeps it in step with playback. The constructor
 * settles the layout, the colours and the unchanging texts, so a new palette or language needs a
 * new object. refresh() writes what varies, read from the facade it is given, and keeps only the
 * speed for the speed menu. Traffic the other way leaves as signals: nothing here changes
 * playback, and the result of a press shows at the next refresh(). The slider counts in
 * milliseconds, the labels in whole seconds.
 */
#include "screens/media/player/media_player_controls.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/facades/playback_facade.h"
#include "screens/media/media_text.h"
#include "screens/media/player/player_button.h"

namespace vantrel {

namespace {

// Writes a colour for a style sheet, with the alpha as a fraction of three decimals: white at
// alpha 0.24 becomes rgba(255,255,255,0.240).
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}


struct ModeLook {
    const char* glyph;
    // A key rather than a text, looked up in the current language when refresh() sets the tooltip.
    TextKey label;
};

// List-sequential leaves the switch and shares the last return with any value that has no case, so
// the button gets a look either way.
ModeLook modeLook(MediaPlayMode mode) {
    switch (mode) {
    case MediaPlayMode::singleLoop:
        return {"repeat_one", TextKey::playModeSingleLoop};
    case MediaPlayMode::listShuffle:
        return {"shuffle", TextKey::playModeListShuffle};
    case MediaPlayMode::listSequential:
        break;
    }
    return {"repeat", TextKey::playModeListSequential};
}

} // namespace

QString formatPlayerTime(std::chrono::microseconds time) {
    // Cuts the fraction instead of rounding: 61,999,999 microseconds count as 61 seconds and give
    // "01:01". The floor at 0 turns a negative time into "00:00".
    const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(time).count());
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString formatPlayerSpeed(double speed) {
    // Formats two decimals, then takes off one trailing zero at most: 1.0 goes from "1.00" to
    // "1.0x", while 1.25 ends in 5 and stays whole. Stripping in a loop would leave "1.".
    QString text = QString::number(speed, 'f', 2);
    if (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    return text + QLatin1Char('x');
}

MediaPlayerControls::MediaPlayerControls(const MediaPlayerPalette& palette, const AppLocalizations& texts,
                                         QWidget* parent)
    : QWidget(parent), m_palette(palette), m_texts(texts) {
    setObjectName("mediaPlayerControls");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(6);

    auto* speedRow = new QHBoxLayout;
    speedRow->addStretch();
    m_speedButton = new QPushButton(formatPlayerSpeed(1.0), this);
    m_speedButton->setObjectName("playbackSpeed");
    m_speedButton->setToolTip(qText(texts, TextKey::playbackSpeed));
    m_speedButton->setCursor(Qt::PointingHandCursor);
    // With floating chrome the label sits on a filled, bordered pill; otherwise it is bare text.
    // Either set of rules goes in front of those both looks share.
    const QString chip = palette.floatingChrome
                             ? QStringLiteral("background:%1;border:1px solid %2;border-radius:14px;")
                                   .arg(css(palette.floatingFill), css(palette.floatingBorder))
                             : QStringLiteral("background:transparent;border:none;");
    m_speedButton->setStyleSheet(QStringLiteral("QPushButton{%1color:%2;font-weight:700;padding:4px 12px;}")
                                     .arg(chip, css(palette.accent)));
    connect(m_speedButton, &QPushButton::clicked, this, &MediaPlayerControls::showSpeedMenu);
    speedRow->addWidget(m_speedButton);
    column->addLayout(speedRow);

    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(10);
    const QString timeStyle = QStringLiteral("color:%1;font-size:12px;background:transparent;").arg(css(palette.secondary));
    m_position = new QLabel(formatPlayerTime({}), this);
    m_position->setObjectName("playerPosition");
    m_position->setStyleSheet(timeStyle);
    m_duration = new QLabel(formatPlayerTime({}), this);
    m_duration->setObjectName("playerDuration");
    m_duration->setStyleSheet(timeStyle);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("playerSlider");
    // A one-step range holds until the first refresh() brings the duration.
    m_slider->setRange(0, 1);
    // The 14px handle is taller than the 4px groove, so it needs a margin of -(14 - 4) / 2 = -5px
    // above and below to stay centred and round. Change one of these numbers and the others must
    // follow.
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%2;width:14px;height:14px;margin:-5px 0;border-radius:7px;}")
            .arg(css(palette.sliderTrack), css(palette.accent)));
    // Only the user's moves seek; refreshes set the value with signals blocked.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { Q_EMIT seekRequested(std::chrono::milliseconds(value)); });
    progressRow->addWidget(m_position);
    // The only stretch factor in the row: the slider takes the spare width and the labels keep to
    // their text.
    progressRow->addWidget(m_slider, 1);
    progressRow->addWidget(m_duration);
    column->addLayout(progressRow);

    const bool floating = palette.floatingChrome;
    const QColor fill = floating ? palette.floatingFill : QColor();
    const QColor border = floating ? palette.floatingBorder : QColor(Qt::transparent);
    // The glyph is provisional: refresh() sets it from the play mode, together with the tooltip.
    m_mode = new PlayerButton(QStringLiteral("repeat"), 44, 22, this);
    m_mode->setObjectName("playMode");
    m_previous = new PlayerButton(QStringLiteral("skip_previous"), floating ? 44 : 48, floating ? 26 : 34, this);
    m_previous->setObjectName("previousTrack");
    m_previous->setToolTip(qText(texts, TextKey::previousTrack));
    m_playPause = new PlayerButton(QStringLiteral("play_arrow"), 62, 30, this);
    m_playPause->setObjectName("playPause");
    m_next = new PlayerButton(QStringLiteral("skip_next"), floating ? 44 : 48, floating ? 26 : 34, this);
    m_next->setObjectName("nextTrack");
    m_next->setToolTip(qText(texts, TextKey::nextTrack));
    m_queue = new PlayerButton(QStringLiteral("queue_music"), 44, 22, this);
    m_queue->setObjectName("nowPlayingQueue");
    m_queue->setToolTip(qText(texts, TextKey::nowPlayingQueue));
    for (PlayerButton* button : {m_mode, m_previous, m_next, m_queue}) {
        button->setColors(palette.icon, fill, border);
    }
    // Play or pause has its own symbol and fill in both chromes, so it stays out of the loop
    // above.
    m_playPause->setColors(palette.playSymbol, palette.playFill);
    connect(m_mode, &PlayerButton::clicked, this, &MediaPlayerControls::playModeClicked);
    connect(m_previous, &PlayerButton::clicked, this, &MediaPlayerControls::previousClicked);
    connect(m_playPause, &PlayerButton::clicked, this, &MediaPlayerControls::playPauseClicked);
    connect(m_next, &PlayerButton::clicked, this, &MediaPlayerControls::nextClicked);
    connect(m_queue, &PlayerButton::clicked, this, &MediaPlayerControls::queueClicked);

    auto* buttons = new QHBoxLayout;
    // One stretch before the buttons and one after each spreads them evenly, with the same gap at
    // both ends.
    buttons->addStretch();
    for (PlayerButton* button : {m_mode, m_previous, m_playPause, m_next, m_queue}) {
        buttons->addWidget(button);
        buttons->addStretch();
    }
    column->addLayout(buttons);
}

void MediaPlayerControls::refresh(const PlaybackFacade& playback) {
    // Kept for showSpeedMenu(), which ticks the matching entry.
    m_speed = playback.speed();
    m_speedButton->setText(formatPlayerSpeed(m_speed));
    const auto durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(playback.duration()).count();
    const auto positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(playback.position()).count();
    // At least 1, so a duration of zero still leaves the slider a range, and at most INT32_MAX
    // milliseconds, about 24.8 days, because QSlider counts in int.
    const int maximum = static_cast<int>(std::clamp<std::int64_t>(durationMs, 1, INT32_MAX));
    m_position->setText(formatPlayerTime(playback.position()));
    m_duration->setText(formatPlayerTime(playback.duration()));
    // While the user holds the handle, range and value stay as they are; a refresh would otherwise
    // pull it away in the middle of a drag. The time labels go on updating.
    if (!m_slider->isSliderDown()) {
        // Must come before setRange() too: a shorter range can push the value down and emit
        // valueChanged, which would go out as a seek.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, maximum);
        // Follows the range, because setValue() bounds its argument by the range in force.
        m_slider->setValue(static_cast<int>(std::clamp<std::int64_t>(positionMs, 0, maximum)));
    }
    const ModeLook mode = modeLook(playback.playMode());
    m_mode->setGlyph(QString::fromLatin1(mode.glyph));
    m_mode->setToolTip(qText(m_texts, mode.label));
    m_playPause->setGlyph(playback.isPlaying() ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
}

// Opened without a loop of its own: the player may go while the menu is open (the menu goes with it).
void MediaPlayerControls::showSpeedMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("playbackSpeedMenu");
    // Each click makes a new menu; without this, closed ones would pile up as children of the
    // controls.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const double speed : kSpeeds) {
        QAction* action = menu->addAction(formatPlayerSpeed(speed));
        action->setCheckable(true);
        // Compared with a tolerance rather than for equality. A speed that is not in kSpeeds, such
        // as 1.1, leaves the whole menu unticked.
        action->setChecked(std::abs(speed - m_speed) < 1e-9);
        connect(action, &QAction::triggered, this, [this, speed] { Q_EMIT speedChosen(speed); });
    }
    menu->popup(m_speedButton->mapToGlobal(QPoint(0, m_speedButton->height())));
}

} // namespace vantrel
