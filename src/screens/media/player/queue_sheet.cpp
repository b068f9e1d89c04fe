#include "screens/media/player/queue_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/media/player/player_button.h"
#include "theme/app_colors.h"
#include "widgets/media_file_thumbnail.h"

namespace vantrel {

namespace {

constexpr qreal kPanelShare = 0.55;
constexpr int kThumbnailSide = 44;
constexpr qreal kThumbnailRadius = 10;

} // namespace

QueueSheet::QueueSheet(const std::vector<MediaFileRef>& queue, const std::string& currentId, const QString& title,
                       const MediaPlayerPalette& palette, QWidget* parent)
    : QWidget(parent) {
    setObjectName("queueSheet");
    const Brightness brightness = palette.isDark ? Brightness::dark : Brightness::light;
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_panel = new QWidget(this);
    m_panel->setObjectName("queueSheetPanel");
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#queueSheetPanel{background:%1;border-top-left-radius:18px;"
                                          "border-top-right-radius:18px;}")
                               .arg(QColor::fromRgba(colors.elevatedSurface).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 8, 16, 12);
    auto* handle = new QWidget(m_panel);
    handle->setFixedSize(36, 4);
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(QColor::fromRgba(colors.divider).name()));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, m_panel);
    heading->setObjectName("queueSheetTitle");
    heading->setStyleSheet(QStringLiteral("font-size:16px;font-weight:700;color:%1;padding:10px 0;")
                               .arg(QColor::fromRgba(colors.text).name()));
    column->addWidget(heading);

    auto* scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;}"));
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const MediaFileRef& file : queue) {
        const bool current = file.id == currentId;
        auto* row = new QPushButton(list);
        row->setObjectName("queueRow");
        row->setProperty("current", current);
        row->setCursor(Qt::PointingHandCursor);
        row->setFixedHeight(56);
        row->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;}"
                                          "QPushButton:hover{background:rgba(127,127,127,0.10);border-radius:10px;}"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 8, 6);
        auto* thumbnail = new MediaFileThumbnail(file, row, kThumbnailSide, kThumbnailRadius);
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(thumbnail);
        // Elided to the room the row leaves it, which a narrow window makes smaller than the name.
        auto* name = new DesktopShellElidedLabel(row);
        name->setObjectName("queueRowName");
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setFullText(QString::fromStdString(file.displayName));
        name->setStyleSheet(current ? QStringLiteral("color:#2F7DFF;font-weight:700;")
                                    : QStringLiteral("color:%1;").arg(QColor::fromRgba(colors.text).name()));
        line->addWidget(name, 1);
        if (current) {
            auto* mark = new PlayerButton(QStringLiteral("play_arrow"), 28, 22, row);
            mark->setColors(QColor::fromRgba(AppColors::kAccent));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(mark);
        }
        connect(row, &QPushButton::clicked, this, [this, file] {
            deleteLater();
            hide();
            Q_EMIT fileChosen(file);
        });
        rows->addWidget(row);
    }
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

void QueueSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int panelHeight = static_cast<int>(height() * kPanelShare);
    m_panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
}

void QueueSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 82));
}

void QueueSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        hide();
        deleteLater();
    }
}

} // namespace vantrel
