#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLineEdit;

namespace vantrel {

// The search box of the top bar: a search glyph and a one-line field showing the hint, at most
// 430 x 38 px. What is typed stays in the field; no page reads it.
class DesktopSearchBox final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSearchBox)

public:
    static constexpr int kMaxWidth = 430;
    static constexpr int kHeight = 38;

    explicit DesktopSearchBox(QWidget* parent = nullptr);

    void setHint(const QString& hint);
    // The capsule's fill and border and the hint's colour.
    void setColors(const QColor& fill, const QColor& border, const QColor& hint);
    QLineEdit& field() const { return *m_field; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
    QWidget* m_glyph = nullptr; // the search glyph, drawn in the hint's colour
    QColor m_fill = Qt::white;
    QColor m_border = Qt::lightGray;
};

} // namespace vantrel
