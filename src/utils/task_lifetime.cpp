#include "utils/task_lifetime.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTasks, "vantrel.tasks")

namespace vantrel::detail {

void logUnawaitedTaskFailure(const std::exception* error) {
    if (error) {
        qCWarning(lcTasks, "a task nobody awaited failed: %s", error->what());
    } else {
        qCWarning(lcTasks, "a task nobody awaited failed with an unknown error");
    }
}

} // namespace vantrel::detail
