/*
 * Shows the page on which a browser transfer session is started, watched and stopped. Each run of
 * the state builder makes the page anew from the facade, so what must survive a rebuild, namely
 * the QR image and the starting and saving flags, lives in the screen's members and not in the
 * widgets. Clicks start facade tasks through m_lifetime or call the facade directly. Where a
 * task's outcome changes those members, its callback updates them first and then notifies the
 * facade's listeners, so that the next build reads the new values.
 */
#include "screens/web/web_transfer_entry_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/facades/app_facades.h"
#include "app/facades/browser_transfer_facade.h"
#include "localization/app_localizations.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/phone/phone_spinner.h"
#include "screens/presentation/card_parts.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"
#include "widgets/app_state_builder.h"
#include "widgets/asset_icon.h"
#include "widgets/notice.h"
#include "widgets/plain_text_label.h"

namespace vantrel {

namespace {

constexpr QRgb kPendingColor = 0xFFC27B16;
constexpr QRgb kAuthorizedColor = 0xFF1F9D55;
constexpr QRgb kRejectedColor = 0xFFD94F4F;
constexpr int kButtonHeight = 50;
constexpr int kButtonIconSide = 20;
constexpr int kButtonSpinnerSide = 18;
constexpr int kSpinnerFrameMs = 40;
constexpr int kSpinnerStepDegrees = 24;
constexpr int kQrSpinnerSide = 32;
constexpr int kFileIconSide = 28;
// For the icon of a disabled outlined button, whose text the style sheet turns gray as well. A
// filled button keeps its white icon when disabled.
const QColor kDisabledOutline(Qt::gray);

QString cssColor(QColor color) {
    // The #AARRGGBB form keeps the alpha of a translucent colour, which name() without a format
    // would drop.
    return color.name(QColor::HexArgb);
}

// The texts of the screen in the chosen language.
struct Texts {
    // Held by value, so the texts stay valid for the whole build whatever becomes of the facade's
    // own.
    AppLocalizations strings;
    QString operator()(TextKey key) const { return toQString(strings.text(key)); }
};

QLabel* textLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new PlainTextLabel(text, parent);
    // Wrapping lets a long translation grow downwards; the page has no horizontal scroll bar to
    // reach text that runs past its width.
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QWidget* card(QWidget* parent, QColor background, QColor border) {
    auto* frame = new QWidget(parent);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setObjectName(QStringLiteral("webTransferCard"));
    // The selector is tied to the object name so that the border and background stay on the card
    // and do not spread to the labels inside it.
    frame->setStyleSheet(QStringLiteral("#webTransferCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(cssColor(background), cssColor(border)));
    return frame;
}

// A button icon drawn by `paint` into the icon's square, the same whether the button is enabled or not.
template <typename Paint> QIcon drawnIcon(qreal pixelRatio, const QColor& enabled, const QColor& disabled, Paint paint) {
    QIcon icon;
    // Both modes get their own pixmap. With the normal one alone, Qt would derive a greyed version
    // for a disabled button, which would also grey the ring of a busy one.
    for (const auto& [mode, color] : {std::pair{QIcon::Normal, enabled}, std::pair{QIcon::Disabled, disabled}}) {
        // Allocated in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 40
        // by 40 pixels, while the painter still works in a 20 by 20 square.
        QPixmap pixmap(QSize(kButtonIconSide, kButtonIconSide) * pixelRatio);
        pixmap.setDevicePixelRatio(pixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, QRectF(0, 0, kButtonIconSide, kButtonIconSide), color);
        // Ended before the pixmap is handed over, so the icon does not take its copy while a
        // painter is still active on it.
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
    return icon;
}

// Turns an 18-point progress ring in place of a busy button's icon for as long as the button lives.
class ButtonSpinner final : public QObject {
public:
    // The button is the parent and deletes the spinner with itself, so the reference to the button
    // holds for as long as the timer can fire.
    ButtonSpinner(QPushButton& button, QColor color) : QObject(&button), m_button(button), m_color(std::move(color)) {
        setObjectName(QStringLiteral("buttonSpinner"));
        m_turn.setInterval(kSpinnerFrameMs);
        connect(&m_turn, &QTimer::timeout, this, [this] {
            // A turn takes 15 ticks of 40 ms, or 600 ms: after 336 the sum is 360 and the angle
            // wraps to 0.
            m_angle = (m_angle + kSpinnerStepDegrees) % 360;
            draw();
        });
        m_turn.start();
        // Draws the first ring now; otherwise the button would have no icon until the first
        // timeout.
        draw();
    }

private:
    void draw() {
        // The same colour serves both modes because a busy button is disabled and therefore shows
        // the disabled pixmap.
        m_button.setIcon(drawnIcon(m_button.devicePixelRatioF(), m_color, m_color,
                                   [this](QPainter& painter, const QRectF& box, const QColor& color) {
                                       constexpr qreal kStroke = 2;
                                       // Half the stroke lies outside the arc's path, so the path
                                       // is drawn smaller than the ring: (20 - 18 + 2) / 2 = 2 on
                                       // each side gives a path 16 wide, and the stroke of 2
                                       // brings the outer edge to 18.
                                       const qreal inset = (box.width() - kButtonSpinnerSide + kStroke) / 2;
                                       painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap));
                                       // Angles are in sixteenths of a degree and count
                                       // anticlockwise, so the negated start turns the ring
                                       // clockwise. The span of 270 degrees leaves a quarter open,
                                       // which makes the turning visible.
                                       painter.drawArc(box.adjusted(inset, inset, -inset, -inset), -m_angle * 16,
                                                       270 * 16);
                                   }));
    }

    QPushButton& m_button;
    QColor m_color;
    QTimer m_turn;
    int m_angle = 0;
};

// A full-width button with its icon (a glyph of the icon font, none when empty); a busy one is disabled
// and shows a turning ring in place of the icon.
QPushButton* fullWidthButton(const QString& text, const QString& objectName, const QString& glyph, bool filled,
                             bool busy, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(kButtonHeight);
    button->setEnabled(!busy);
    button->setIconSize(QSize(kButtonIconSide, kButtonIconSide));
    // Records the glyph on show, empty while the ring turns, because the icon itself holds nothing
    // but pixels.
    button->setProperty("iconGlyph", busy ? QString() : glyph);
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    const QColor iconColor = filled ? QColor(Qt::white) : accent;
    if (busy) {
        // Not stored anywhere: the button owns it as a child object. A rebuild that replaces the
        // button ends the spinner too.
        new ButtonSpinner(*button, iconColor);
    } else if (!glyph.isEmpty()) {
        // The glyph may be captured by reference because drawnIcon does its painting before it
        // returns.
        button->setIcon(drawnIcon(button->devicePixelRatioF(), iconColor, filled ? iconColor : kDisabledOutline,
                                  [&glyph](QPainter& painter, const QRectF& box, const QColor& color) {
                                      paintMaterialGlyph(painter, box, glyph, kButtonIconSide, color);
                                  }));
    }
    // In the outlined style %1 stands twice, so the single argument colours both text and border.
    // The filled style takes a second colour, a lighter accent, for the disabled state.
    button->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; "
                                                  "font-weight: 600; } QPushButton:disabled { background: %2; }")
                                       .arg(cssColor(accent), cssColor(accent.lighter(150)))
                                 : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                                  "border-radius: 12px; font-weight: 600; } QPushButton:disabled { color: gray; "
                                                  "border-color: lightgray; }")
                                       .arg(cssColor(accent)));
    return button;
}

} // namespace

QString WebTransferEntryScreen::qrFileName(const std::optional<std::string>& code) {
    // A code of 4821 gives Vantrel-web-4821.png; with no code the name is Vantrel-web-session.png.
    return QStringLiteral("Vantrel-web-") + toQString(code.value_or("session")) + QStringLiteral(".png");
}

QString WebTransferEntryScreen::sizeText(std::int64_t bytes) {
    constexpr double kMiB = 1048576.0;
    // Units are powers of 1024 with one decimal: 1536 bytes read 1.5 KB, and 1572864 bytes read
    // 1.5 MB. Sizes below 1024 are still given in KB, so 512 bytes read 0.5 KB. The decimal sign
    // is a point in every language.
    if (bytes >= 1048576) {
        return QString::number(static_cast<double>(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

WebTransferEntryScreen::WebTransferEntryScreen(bool embedded, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webTransferEntryScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!embedded) {
        auto* title = new PlainTextLabel(this);
        // Left without text here. The build finds the label by this name and fills it in, so the
        // title follows a change of language. It has to exist before the builder below, which may
        // build during construction.
        title->setObjectName(QStringLiteral("webTransferTitle"));
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; padding: 16px;"));
        layout->addWidget(title);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("webTransferScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling the content has to fit the width, which is why labels wrap and
    // file names are cut.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made once every member is: inside a scope it builds at once, and the build sets members.
    m_builder = new AppStateBuilder(
        [this](const AppFacades& facades, QWidget*) { return build(facades.browserTransfer); }, this);
    scroll->setWidget(m_builder);
    layout->addWidget(scroll);
}

// Makes the page from top to bottom: the description, then either the create button or the parts
// of the running session, then the tips. The content is returned without a parent for the builder
// to place.
QWidget* WebTransferEntryScreen::build(BrowserTransferFacade& transfer) {
    // Kept for the slots and task callbacks, which run after the build has returned and test the
    // pointer before using it.
    m_transfer = &transfer;
    const Texts text{transfer.texts()};
    const AppColorSet& colors = AppColors::colorSet(transfer.brightness());
    const QColor secondary = QColor::fromRgba(colors.secondaryText);
    const QColor surface = QColor::fromRgba(colors.surface);
    const QColor border = QColor::fromRgba(colors.divider);
    // Finds nothing when the screen is embedded, since the constructor then makes no title.
    if (auto* title = findChild<QLabel*>(QStringLiteral("webTransferTitle"))) {
        title->setText(text(TextKey::webTransfer));
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    const QString bodyStyle = QStringLiteral("font-size: 14px;");
    const QString labelStyle = QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(cssColor(secondary));
    const QString secondaryStyle = QStringLiteral("font-size: 13px; color: %1;").arg(cssColor(secondary));
    column->addWidget(textLabel(text(TextKey::webTransferDescription), bodyStyle, content));

    const auto url = transfer.url();
    // Must come before the QR card is made, because it settles whether the image is pending or
    // ready. It also runs without an active session, so that a missing address clears the old
    // image.
    prepareQr(transfer, url);
    if (!transfer.active()) {
        auto* create = fullWidthButton(text(TextKey::createWebTransferSession), QStringLiteral("createWebTransferSession"),
                                       QStringLiteral("link"), true, m_starting, content);
        connect(create, &QPushButton::clicked, this, &WebTransferEntryScreen::startSession);
        column->addWidget(create);
    } else {
        // The code and the address are optional independently of each other, so a session that has
        // just one of them still shows that one.
        if (const auto code = transfer.shortCode()) {
            column->addWidget(textLabel(text(TextKey::webTransferShortCodeLabel), labelStyle, content));
            QWidget* codeCard = card(content, surface, border);
            auto* codeLayout = new QVBoxLayout(codeCard);
            auto* codeLabel =
                textLabel(toQString(*code),
                          QStringLiteral("font-size: 28px; font-weight: 800; letter-spacing: 6px; color: %1;")
                              .arg(cssColor(QColor::fromRgba(AppColors::kAccent))),
                          codeCard);
            codeLabel->setObjectName(QStringLiteral("webTransferShortCode"));
            codeLabel->setAlignment(Qt::AlignCenter);
            codeLayout->addWidget(codeLabel);
            column->addWidget(codeCard);
        }
        if (url) {
            column->addWidget(textLabel(text(TextKey::webTransferQrCodeLabel), labelStyle, content));
            QWidget* qrCard = card(content, surface, border);
            auto* qrLayout = new QVBoxLayout(qrCard);
            auto* qr = new PlainTextLabel(qrCard);
            qr->setObjectName(QStringLiteral("webTransferQrCode"));
            qr->setAlignment(Qt::AlignCenter);
            qr->setMinimumSize(kQrSize, kQrSize);
            qr->setWordWrap(true);
            QPixmap pixmap;
            // Pending is tested first: while the image is being made there are no bytes, and the
            // last branch would wrongly report it as unavailable.
            if (m_qrPending) {
                // The image is being made: a spinner in the middle of its box.
                auto* spinnerBox = new QVBoxLayout(qr);
                spinnerBox->addWidget(new PhoneSpinner(kQrSpinnerSide, 3, QColor::fromRgba(AppColors::kAccent)), 0,
                                      Qt::AlignCenter);
            } else if (m_qrBytes && pixmap.loadFromData(*m_qrBytes, "PNG")) {
                // Scaled without smoothing, so the edges between dark and light squares stay sharp
                // for a scanner.
                qr->setPixmap(pixmap.scaled(kQrSize, kQrSize, Qt::KeepAspectRatio, Qt::FastTransformation));
            } else {
                // Reached when the task delivered no image, or when its bytes do not load as a
                // PNG.
                qr->setText(text(TextKey::webTransferQrCodeUnavailable));
            }
            qrLayout->addWidget(qr);
            column->addWidget(qrCard);
            auto* save = fullWidthButton(text(TextKey::saveWebTransferQrCode), QStringLiteral("saveWebTransferQrCode"),
                                         QStringLiteral("download"), false, m_saving, content);
            // Tightens the state set by fullWidthButton, which knows just the saving flag. While
            // the image is pending or unavailable, the button is disabled but keeps its download
            // icon.
            save->setEnabled(m_qrBytes.has_value() && !m_saving);
            connect(save, &QPushButton::clicked, this, &WebTransferEntryScreen::saveQrCode);
            column->addWidget(save);
            column->addWidget(textLabel(text(TextKey::webTransferAddressLabel), labelStyle, content));
            QWidget* addressCard = card(content, surface, border);
            auto* addressLayout = new QVBoxLayout(addressCard);
            auto* address =
                textLabel(toQString(*url), QStringLiteral("font-size: 14px; font-weight: 600;"), addressCard);
            address->setObjectName(QStringLiteral("webTransferAddress"));
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            addressLayout->addWidget(address);
            column->addWidget(addressCard);
            auto* copy = fullWidthButton(text(TextKey::copyWebTransferAddress), QStringLiteral("copyWebTransferAddress"),
                                         QStringLiteral("content_copy"), false, false, content);
            connect(copy, &QPushButton::clicked, this, &WebTransferEntryScreen::copyUrl);
            column->addWidget(copy);
        }

        const WebTransferSessionPhase phase = transfer.phase();
        struct Banner {
            TextKey key;
            QColor color;
        };
        // There is no default case, so a compiler that checks enum switches can point out a phase
        // added later. Inactive, and a value outside the enum, take the return after the switch.
        const Banner banner = [&]() -> Banner {
            switch (phase) {
            case WebTransferSessionPhase::pendingAuth:
                return {TextKey::webTransferPhasePendingAuth, QColor::fromRgba(kPendingColor)};
            case WebTransferSessionPhase::authorized:
                // Admitted by the code alone: connected once a browser has asked, waiting until then.
                if (!transfer.browserConnected()) {
                    return {TextKey::webTransferPhaseWaiting, secondary};
                }
                return {TextKey::webTransferPhaseAuthorized, QColor::fromRgba(kAuthorizedColor)};
            case WebTransferSessionPhase::rejected:
                return {TextKey::webTransferPhaseRejected, QColor::fromRgba(kRejectedColor)};
            case WebTransferSessionPhase::waiting:
                return {TextKey::webTransferPhaseWaiting, secondary};
            case WebTransferSessionPhase::inactive:
                break;
            }
            return {TextKey::webTransferPhaseInactive, secondary};
        }();
        QWidget* bannerCard = card(content, surface, border);
        auto* bannerLayout = new QVBoxLayout(bannerCard);
        auto* bannerLabel = textLabel(text(banner.key), QStringLiteral("font-size: 14px; color: %1;").arg(cssColor(banner.color)), bannerCard);
        bannerLabel->setObjectName(QStringLiteral("webTransferPhase"));
        bannerLayout->addWidget(bannerLabel);
        column->addWidget(bannerCard);

        if (const auto join = transfer.pendingJoin()) {
            QColor joinBorder = QColor::fromRgba(AppColors::kAccent);
            joinBorder.setAlphaF(0.35f);
            QWidget* joinCard = card(content, surface, joinBorder);
            joinCard->setObjectName(QStringLiteral("webTransferJoinCard"));
            auto* joinLayout = new QVBoxLayout(joinCard);
            joinLayout->addWidget(textLabel(text(TextKey::webTransferJoinRequestTitle), QStringLiteral("font-weight: 700;"), joinCard));
            joinLayout->addWidget(textLabel(toQString(join->displayLabel()), bodyStyle, joinCard));
            auto* buttons = new QHBoxLayout;
            auto* approve = fullWidthButton(text(TextKey::webTransferApproveJoin), QStringLiteral("webTransferApproveJoin"),
                                            QString(), true, false, joinCard);
            auto* reject = fullWidthButton(text(TextKey::webTransferRejectJoin), QStringLiteral("webTransferRejectJoin"),
                                           QString(), false, false, joinCard);
            // Both answers capture the facade by reference instead of going through m_transfer, so
            // the facade has to outlive these buttons.
            connect(approve, &QPushButton::clicked, this, [&transfer] { transfer.resolveJoin(true); });
            connect(reject, &QPushButton::clicked, this, [&transfer] { transfer.resolveJoin(false); });
            buttons->addWidget(approve, 1);
            buttons->addWidget(reject, 1);
            joinLayout->addLayout(buttons);
            column->addWidget(joinCard);
        }

        // Tests the phase and not the connection: a session admitted by its code can already be
        // given files while the banner still says it is waiting.
        if (phase == WebTransferSessionPhase::authorized) {
            auto* pick = fullWidthButton(text(TextKey::pickWebTransferFiles), QStringLiteral("pickWebTransferFiles"),
                                         QStringLiteral("upload"), true, false, content);
            // Started without a callback, since the screen keeps no flag for picking and shows no
            // notice when it ends.
            connect(pick, &QPushButton::clicked, this, [this, &transfer] { m_lifetime.start(transfer.pickSharedFiles()); });
            column->addWidget(pick);
            // Adds one file card to the column. It captures the build's locals by reference and so
            // must not be kept beyond this build. Shared files pass no actions; received files
            // pass a widget that the row takes over.
            const auto fileRow = [&](const QString& name, std::int64_t bytes, QWidget* actions) {
                QWidget* row = card(content, surface, border);
                // Holds the full name, since the label below may show a shortened one.
                row->setProperty("fileName", name);
                auto* rowLayout = new QVBoxLayout(row);
                auto* fileLine = new QHBoxLayout;
                fileLine->setSpacing(12);
                auto* icon = new CardGlyph(QStringLiteral("insert_drive_file"), kFileIconSide, kFileIconSide, row);
                icon->setObjectName(QStringLiteral("webTransferFileIcon"));
                fileLine->addWidget(icon, 0, Qt::AlignVCenter);
                auto* fileTexts = new QVBoxLayout;
                // An upload's name is the browser's: one line, cut with an ellipsis, never wider than the page.
                auto* nameLabel = new DesktopShellElidedLabel(row);
                nameLabel->setFullText(name);
                nameLabel->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
                nameLabel->setObjectName(QStringLiteral("webTransferFileName"));
                fileTexts->addWidget(nameLabel);
                fileTexts->addWidget(textLabel(sizeText(bytes), secondaryStyle, row));
                // The stretch gives the texts all the width the icon leaves, which is the width
                // the name is cut to.
                fileLine->addLayout(fileTexts, 1);
                rowLayout->addLayout(fileLine);
                if (actions != nullptr) {
                    // The actions widget was made without a parent; from here the row owns it and
                    // deletes it with the page.
                    actions->setParent(row);
                    rowLayout->addWidget(actions);
                }
                column->addWidget(row);
            };
            const auto shared = transfer.sharedFiles();
            if (!shared.empty()) {
                column->addWidget(textLabel(text(TextKey::webTransferSharedFiles), labelStyle, content));
                column->addWidget(textLabel(text(TextKey::webTransferBatchDownloadHint), secondaryStyle, content));
                for (const WebTransferSharedFile& file : shared) {
                    fileRow(toQString(file.name), file.bytes, nullptr);
                }
            }
            const auto received = transfer.receivedFiles();
            if (!received.empty()) {
                column->addWidget(textLabel(text(TextKey::webTransferReceivedFiles), labelStyle, content));
                for (const WebTransferReceivedFile& file : received) {
                    auto* actions = new QWidget;
                    auto* actionRow = new QHBoxLayout(actions);
                    actionRow->setContentsMargins(0, 0, 0, 0);
                    auto* open = new QPushButton(text(TextKey::open), actions);
                    open->setObjectName(QStringLiteral("webTransferOpenFile"));
                    auto* reveal = new QPushButton(text(TextKey::viewLocation), actions);
                    reveal->setObjectName(QStringLiteral("webTransferRevealFile"));
                    for (QPushButton* button : {open, reveal}) {
                        button->setFlat(true);
                        button->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(AppColors::kAccent))));
                        actionRow->addWidget(button);
                    }
                    actionRow->addStretch();
                    // Each handler copies the file, because the list it comes from is a local of
                    // this build and is gone by the time of a click.
                    connect(open, &QPushButton::clicked, this, [this, file] { openReceivedFile(file); });
                    connect(reveal, &QPushButton::clicked, this, [this, file] { revealReceivedFile(file); });
                    fileRow(toQString(file.name), file.bytes, actions);
                }
            }
        }
        // Offered in every phase of an active session, a rejected one included.
        auto* stop = fullWidthButton(text(TextKey::stopWebTransferSession), QStringLiteral("stopWebTransferSession"),
                                     QStringLiteral("stop"), false, false, content);
        connect(stop, &QPushButton::clicked, this, &WebTransferEntryScreen::stopSession);
        column->addWidget(stop);
    }
    column->addWidget(textLabel(text(TextKey::webTransferTips), secondaryStyle, content));
    // Takes up spare height at the bottom, so a short page stays at the top of the view.
    column->addStretch();
    return content;
}

// Keeps the QR image in step with the address. Every build calls it, so the text last asked for is
// remembered and a new task starts just when the address differs from it.
void WebTransferEntryScreen::prepareQr(BrowserTransferFacade& transfer, const std::optional<std::string>& url) {
    if (!url || url->empty()) {
        // Forgetting the text also disarms a task still running: its address no longer matches, so
        // its late result is dropped.
        m_qrText.reset();
        m_qrBytes.reset();
        m_qrPending = false;
        return;
    }
    // Also returns while the image is pending and after an attempt that gave none. The same
    // address is therefore not tried again until it has changed or been cleared.
    if (m_qrText == url) {
        return;
    }
    // All three members are set before the task starts, so a build that runs meanwhile sees a
    // pending image and does not start a second task.
    m_qrText = url;
    m_qrBytes.reset();
    m_qrPending = true;
    m_lifetime.start(transfer.qrCodePng(*url), [this, forUrl = *url](std::optional<QByteArray> bytes) {
        // If address A gives way to B before A's image is ready, A's result ends here and the
        // spinner stays until B's arrives.
        if (m_qrText != forUrl) {
            return;
        }
        m_qrPending = false;
        m_qrBytes = std::move(bytes);
        if (m_transfer) {
            // Asks for a build that shows the result. That build calls prepareQr again with the
            // same address and returns early, so this does not go round in a loop.
            m_transfer->notifyListeners();
        }
    });
}

void WebTransferEntryScreen::startSession() {
    // The flag blocks a second start from a click that arrives before the rebuilt page has
    // disabled the button.
    if (!m_transfer || m_starting) {
        return;
    }
    // Set before the notification, so the page built in response shows the create button busy.
    m_starting = true;
    m_transfer->notifyListeners();
    m_lifetime.start(m_transfer->startSession(), [this](bool started) {
        // Cleared on success and failure alike, ahead of the notification below, so the create
        // button does not come back busy after a failed start.
        m_starting = false;
        if (!started && m_transfer) {
            notice(toQString(m_transfer->texts()
                                 .text(TextKey::webTransferStartFailed)));
        }
        if (m_transfer) {
            m_transfer->notifyListeners();
        }
    });
}

void WebTransferEntryScreen::stopSession() {
    if (m_transfer) {
        m_transfer->stopSession();
    }
}

void WebTransferEntryScreen::copyUrl() {
    if (!m_transfer) {
        return;
    }
    // Read at the click and not taken from the build, so the copy has the address as it is now.
    const auto url = m_transfer->url();
    QGuiApplication::clipboard()->setText(toQString(url.value_or("")));
    notice(toQString(m_transfer->texts()
                         .text(TextKey::webTransferAddressCopied)));
}

void WebTransferEntryScreen::saveQrCode() {
    // Needs finished image bytes and no save under way, the same conditions under which the build
    // enables the button.
    if (!m_transfer || !m_qrBytes || m_saving) {
        return;
    }
    m_saving = true;
    m_transfer->notifyListeners();
    const QString name = qrFileName(m_transfer->shortCode());
    m_lifetime.start(m_transfer->saveQrCodePng(*m_qrBytes, name.toStdString()), [this](std::optional<std::string> path) {
        // Cleared before the check on the facade, so the early return cannot leave the screen
        // marked as saving.
        m_saving = false;
        if (!m_transfer) {
            return;
        }
        const AppLocalizations texts = m_transfer->texts();
        // An empty path means the image was not saved; the path itself is not shown.
        notice(toQString(
            texts.text(path ? TextKey::webTransferQrCodeSaved : TextKey::webTransferQrCodeSaveFailed)));
        m_transfer->notifyListeners();
    });
}

void WebTransferEntryScreen::openReceivedFile(const WebTransferReceivedFile& file) {
    if (!m_transfer) {
        return;
    }
    // Success needs no message here; a notice appears just when the file could not be opened.
    m_lifetime.start(m_transfer->openReceivedFile(file), [this](bool opened) {
        if (!opened && m_transfer) {
            notice(toQString(m_transfer->texts()
                                 .text(TextKey::cannotOpenFile)));
        }
    });
}

void WebTransferEntryScreen::revealReceivedFile(const WebTransferReceivedFile& file) {
    if (!m_transfer) {
        return;
    }
    // The path is copied because the file belongs to the clicked button's handler, and a rebuild
    // may delete that button before the task ends.
    m_lifetime.start(m_transfer->revealReceivedFile(file), [this, path = file.path](bool shown) {
        if (!m_transfer) {
            return;
        }
        const AppLocalizations texts = m_transfer->texts();
        if (!shown) {
            notice(toQString(texts.text(TextKey::cannotOpenFile)));
            return;
        }
        // Names the place after the label. A file without a path gets the cannot-open text in that
        // position instead of an empty end.
        notice(toQString(texts.text(TextKey::viewLocation)) + QStringLiteral("：") +
               (path.empty() ? toQString(texts.text(TextKey::cannotOpenFile)) : toQString(path)));
    });
}

void WebTransferEntryScreen::notice(const QString& text) {
    // Tasks may finish after the user has moved to another page; their messages are then dropped,
    // not shown over something unrelated.
    if (isVisible()) {
        showNotice(this, text);
    }
}

} // namespace vantrel
