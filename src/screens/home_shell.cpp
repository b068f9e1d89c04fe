#include "screens/home_shell.h"

#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell.h"
#include "widgets/app_state_builder.h"

namespace vantrel {

HomeShell::HomeShell(QWidget* parent)
    : QFrame(parent), m_builder(new AppStateBuilder([](AppState& state, QWidget* previous) -> QWidget* {
          // One shell for the life of the home page: the pages keep their state across rebuilds.
          auto* shell = previous ? static_cast<DesktopShell*>(previous) : new DesktopShell;
          shell->present(state);
          return shell;
      })) {
    setObjectName("homeShell");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_builder);
}

DesktopShell* HomeShell::desktopShell() const { return qobject_cast<DesktopShell*>(m_builder->content()); }

} // namespace vantrel
