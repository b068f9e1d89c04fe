#include "screens/home_shell.h"

#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell.h"
#include "screens/phone/phone_shell.h"
#include "widgets/app_state_builder.h"

namespace vantrel {
namespace {

// One shell for the life of the home page: its pages keep their state across rebuilds.
AppStateBuilder* presentedDesktopShell() {
    return new AppStateBuilder([](const AppFacades& facades, QWidget* previous) -> QWidget* {
        auto* shell = previous ? static_cast<DesktopShell*>(previous) : new DesktopShell;
        shell->present(facades);
        return shell;
    });
}

AppStateBuilder* presentedPhoneShell() {
    return new AppStateBuilder([](const AppFacades& facades, QWidget* previous) -> QWidget* {
        auto* shell = previous ? static_cast<PhoneShell*>(previous) : new PhoneShell;
        shell->present(facades);
        return shell;
    });
}

} // namespace

HomeShell::HomeShell(QWidget* parent) : HomeShell(appLayout(), parent) {}

HomeShell::HomeShell(AppLayout layout, QWidget* parent)
    : QFrame(parent), m_layout(layout),
      m_builder(layout == AppLayout::desktop ? presentedDesktopShell() : presentedPhoneShell()) {
    setObjectName("homeShell");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_builder);
}

DesktopShell* HomeShell::desktopShell() const { return qobject_cast<DesktopShell*>(m_builder->content()); }

PhoneShell* HomeShell::phoneShell() const { return qobject_cast<PhoneShell*>(m_builder->content()); }

} // namespace vantrel
