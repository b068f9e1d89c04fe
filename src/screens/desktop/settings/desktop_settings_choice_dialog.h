#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QString>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "screens/settings_choices.h"

namespace vantrel {

// A radio row: the whole row reacts to a click.
class DesktopSettingsChoiceRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsChoiceRow)

public:
    DesktopSettingsChoiceRow(const SettingsChoice& choice, bool selected, Brightness brightness,
                             QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_subtitle;
    bool m_selected;
    Brightness m_brightness;
};

// A dialog 420 pixels wide that lists `choices` as radio rows, `selected` marked, with one `cancel`
// action. Completes with the index of the row chosen (which closes it), or none for cancel or a
// dismissal.
QCoro::Task<std::optional<int>> chooseDesktopSetting(QWidget* parent, QString title,
                                                      std::vector<SettingsChoice> choices,
                                                      std::optional<int> selected, QString cancelText,
                                                      Brightness brightness);

} // namespace vantrel
