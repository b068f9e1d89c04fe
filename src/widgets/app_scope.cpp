/*
 * Ties a widget tree to one AppState, which views reach by walking up their parents. Every static
 * lookup goes through find, so the nearest scope wins.
 */
#include "widgets/app_scope.h"

#include <QVBoxLayout>

#include "app/app_state.h"
#include "widgets/app_state_builder.h"

namespace vantrel {

AppScope::AppScope(AppState& state, QWidget* child, QWidget* parent) : QWidget(parent), m_state(&state) {
    setObjectName(QStringLiteral("appScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
    // Builders made before the scope existed find it now.
    const auto builders = findChildren<AppStateBuilder*>();
    // The layout has made `child` a child of the scope by now, so the recursive search reaches
    // builders at any depth below it.
    for (AppStateBuilder* builder : builders) {
        builder->followScope();
    }
}

AppState* AppScope::find(const QWidget* widget) {
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        if (const auto* scope = qobject_cast<const AppScope*>(current)) {
            // The walk ends at the first scope even if its state has been destroyed; the QPointer
            // then yields null.
            return scope->m_state.data();
        }
    }
    return nullptr;
}

AppState& AppScope::of(const QWidget* widget) {
    AppState* state = find(widget);
    if (state == nullptr) {
        // qFatal ends the program, so the dereference below never sees null.
        qFatal("AppScope::of: no AppScope above %s", widget ? qPrintable(widget->objectName()) : "null");
    }
    return *state;
}

const AppFacades& AppScope::facadesOf(const QWidget* widget) {
    return of(widget).facades();
}

const AppFacades* AppScope::findFacades(const QWidget* widget) {
    const AppState* state = find(widget);
    return state != nullptr ? &state->facades() : nullptr;
}

} // namespace vantrel
