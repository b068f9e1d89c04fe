#include "widgets/app_state_builder.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "widgets/app_scope.h"

namespace vantrel {

AppStateBuilder::AppStateBuilder(Builder builder, QWidget* parent) : QWidget(parent), m_builder(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameInterval);
    connect(&m_frameTimer, &QTimer::timeout, this, &AppStateBuilder::rebuild);
    followScope();
}

AppStateBuilder::AppStateBuilder(FacadesBuilder builder, QWidget* parent)
    : AppStateBuilder(
          [builder = std::move(builder)](AppState& state, QWidget* previous) {
              return builder(state.facades(), previous);
          },
          parent) {}

bool AppStateBuilder::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        followScope();
    }
    return QWidget::event(event);
}

void AppStateBuilder::followScope() {
    AppState* state = AppScope::find(this);
    if (state == m_state.data() && (state == nullptr || m_changedConnection)) {
        return;
    }
    disconnect(m_changedConnection);
    m_changedConnection = {};
    m_state = state;
    if (state == nullptr) {
        return;
    }
    m_changedConnection = connect(state, &AppState::changed, this, &AppStateBuilder::markDirty);
    rebuild();
}

void AppStateBuilder::markDirty() {
    if (!m_frameTimer.isActive()) {
        m_frameTimer.start();
    }
}

void AppStateBuilder::rebuild() {
    m_frameTimer.stop();
    if (m_state.isNull()) {
        return;
    }
    QWidget* previous = m_content.data();
    QWidget* next = m_builder(*m_state, previous);
    ++m_buildCount;
    if (next == previous) {
        return;
    }
    if (previous != nullptr) {
        layout()->removeWidget(previous);
        previous->deleteLater();
    }
    m_content = next;
    if (next != nullptr) {
        layout()->addWidget(next);
    }
}

} // namespace vantrel
