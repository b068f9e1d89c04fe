#pragma once

#include <optional>
#include <vector>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "screens/phone/phone_page.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

class QStackedWidget;

namespace vantrel {

class ConversationsFacade;
class SettingsFacade;

class PhoneIconButton;
class PhoneSpinner;
class ResolvedMessageImage;

// One picture of the viewer, fitted inside the page and zoomable up to four times by the picture views'
// gestures (`ZoomGestures`: a pinch, the wheel, a double tap). A zoomed
// picture pans with a drag and stays over the page; an unzoomed one hands the drag to the viewer as a
// swipe.
class PhoneZoomView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneZoomView)

public:
    static constexpr qreal kMaxScale = 4;

    // `pictureBox`: the logical size the picture is decoded to fit (empty: its full size, at most
    // 2048 px on its longer side).
    PhoneZoomView(ConversationsFacade& conversations, const TransferMessage& message, const TransferAttachment& picture,
                  QSize pictureBox = {}, QWidget* parent = nullptr);

    qreal scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    // Zooms by `factor` keeping the point `at` (view coordinates) where it is.
    void zoomBy(qreal factor, QPointF at);
    void resetZoom();
    ResolvedMessageImage& image() const { return *m_image; }

Q_SIGNALS:
    // A drag of the unzoomed picture ended `distance` away from where it started.
    void swiped(QPoint distance);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ResolvedMessageImage* m_image;
    qreal m_scale = 1;
    QPointF m_offset;
    std::optional<QPointF> m_pressAt;
    QPointF m_pressOffset;
};

// The full-screen viewer of a picture message, pushed as a page of its own: a black page whose bar holds
// a close button and a save button, and one zoomable page per picture of the message. Only the page
// shown and its two neighbours hold a picture, decoded off the window's thread (the neighbours once the
// page shown has its picture); pages further away are emptied, so a group of a hundred photos opens at
// once and holds three. A swipe sideways turns the page, a swipe down closes the viewer (as Escape
// does). Saving copies the pictures into the user's Pictures folder and says which folder; the button
// shows a spinner and takes no presses meanwhile.
class PhoneImageViewer final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneImageViewer)

public:
    // Bounds the screen's own coroutines: none runs on after the screen is gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }
    // Pages on either side of the one shown that keep their picture.
    static constexpr int kKeptNeighbours = 1;
    // A picture is decoded at this many times the window's size: sharp up to twice the zoom, and a
    // 12 MP photo takes a few MB instead of tens.
    static constexpr int kDecodedZoom = 2;
    static constexpr int kSwipeToTurn = 60;
    static constexpr int kSwipeToClose = 120;

    explicit PhoneImageViewer(TransferMessage message, QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

    int pageCount() const;
    int currentPage() const;
    void showPage(int index);
    // The page's zoomable picture, or nullptr while the page is too far from the one shown to hold one.
    PhoneZoomView* page(int index) const;
    bool isSaving() const { return m_saving; }
    PhoneIconButton& saveButton() const { return *m_save; }
    void close();
    // The save button's flow.
    OwnedTask<> save();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    // Gives the page shown its picture, then (once it is shown or failed) its neighbours, and empties
    // the pages further away.
    void placePictures();
    PhoneZoomView* ensurePicture(int index);
    void onSwipe(QPoint distance);
    void presentBar();

    TransferMessage m_message;
    std::vector<TransferAttachment> m_pictures;
    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    bool m_built = false;
    bool m_saving = false;
    bool m_closed = false;
    PhoneIconButton* m_close;
    PhoneIconButton* m_save;
    PhoneSpinner* m_spinner;
    QStackedWidget* m_pages;
    TaskLifetime m_tasks;
};

} // namespace vantrel
