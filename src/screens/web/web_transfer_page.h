#pragma once

#include <QWidget>

namespace vantrel {

// The page the desktop shell's globe controls open above the whole shell: a bar with a back button and
// the title `webTransfer`, over the entry screen. It covers the scope that holds the shell and follows
// its size; the back button closes it.
class WebTransferPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebTransferPage)

public:
    // Opens the page over the view scope that holds `from`, or raises the one already open there.
    static WebTransferPage* open(QWidget* from);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WebTransferPage(QWidget* scope);
};

} // namespace vantrel
