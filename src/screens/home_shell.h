#pragma once

#include <QFrame>

namespace vantrel {

class AppStateBuilder;

// The root page behind the splash screen. For now it shows the product name and how many
// conversations the state holds; it follows the AppState of the scope above it.
class HomeShell final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeShell)

public:
    explicit HomeShell(QWidget* parent = nullptr);

    AppStateBuilder& content() const { return *m_builder; }

private:
    AppStateBuilder* m_builder;
};

} // namespace vantrel
