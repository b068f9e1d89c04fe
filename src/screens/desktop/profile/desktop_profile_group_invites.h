#pragma once

#include <string_view>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

struct AppFacades;

// Asks whether to join the community's Telegram group (title `joinTelegramGroup`, text
// `confirmJoinTelegramGroup`, buttons `cancel` and `joinGroupChat`); on yes, while `context` still
// exists, opens the group's invitation `address` (`linkUnavailable` when it cannot be opened).
QCoro::Task<> confirmJoinTelegramGroup(QWidget* context, const AppFacades& facades, std::string_view address);
// The same for the WhatsApp group (`joinWhatsAppGroup`, `confirmJoinWhatsAppGroup`).
QCoro::Task<> confirmJoinWhatsAppGroup(QWidget* context, const AppFacades& facades, std::string_view address);

} // namespace vantrel
