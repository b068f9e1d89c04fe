#include "screens/home_shell.h"

#include <QLabel>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "state/conversations.h"
#include "theme/app_colors.h"
#include "widgets/app_state_builder.h"

namespace vantrel {
namespace {

constexpr char kProductName[] = "Vantrel";

// The name over the localised conversation count; updated in place on every rebuild.
class HomeSummary final : public QWidget {
public:
    explicit HomeSummary(QWidget* parent = nullptr)
        : QWidget(parent), m_name(new QLabel(kProductName, this)), m_count(new QLabel(this)) {
        setObjectName("homeSummary");
        m_name->setObjectName("homeProductName");
        m_count->setObjectName("homeConversationCount");
        QFont nameFont = m_name->font();
        nameFont.setPixelSize(32);
        nameFont.setWeight(QFont::ExtraBold);
        m_name->setFont(nameFont);
        // The theme's style sheet gives every widget the text colour; the name keeps the accent.
        m_name->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(AppColors::kAccent).name()));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(m_name, 0, Qt::AlignHCenter);
        layout->addWidget(m_count, 0, Qt::AlignHCenter);
        layout->addStretch();
    }

    void present(AppState& state) {
        const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
        const auto count = state.conversations().conversationContactIds().size();
        m_count->setText(QString::fromStdString(texts.text(TextKey::chats)) + QStringLiteral(": ") +
                         QString::number(count));
    }

private:
    QLabel* m_name;
    QLabel* m_count;
};

} // namespace

HomeShell::HomeShell(QWidget* parent)
    : QFrame(parent), m_builder(new AppStateBuilder([](AppState& state, QWidget* previous) -> QWidget* {
          auto* summary = previous ? static_cast<HomeSummary*>(previous) : new HomeSummary;
          summary->present(state);
          return summary;
      })) {
    setObjectName("homeShell");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_builder);
}

} // namespace vantrel
