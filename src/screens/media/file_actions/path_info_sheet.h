#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/media_records.h"

class QLabel;

namespace vantrel {

class MediaFacade;

// One path of a file in the path sheet: a label, the value and a copy button that puts exactly the
// shown value on the clipboard; the row the sheet was opened for is emphasised.
class PathRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PathRow)

public:
    PathRow(const QString& label, const QString& value, bool emphasised, Brightness brightness,
            const QString& copyTooltip, const QString& copiedNotice, QWidget* parent = nullptr);

    const QString& value() const { return m_value; }
    bool isEmphasised() const { return m_emphasised; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_value;
    bool m_emphasised;
    Brightness m_brightness;
};

// Where a file lives: its real path on disk and the guided path the user knows it by (the receive
// folder's label when the record has none), each with a copy button; a temporary file and a file that
// is not available say so below. A sheet named "pathInfoSheet".
struct PathInfoSheet {
    // The two values as the sheet shows them.
    static QString realPathOf(MediaFacade& media, const MediaFileRef& file);
    static QString guidedPathOf(MediaFacade& media, const MediaFileRef& file);

    // Shows the sheet over the window of `context`, titled and emphasised for the guided path when
    // `guided`, else for the real path; completes when it is closed.
    static QCoro::Task<> show(QWidget* context, MediaFacade& media, MediaFileRef file, bool guided);
};

} // namespace vantrel
