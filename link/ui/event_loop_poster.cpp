/*
 * Builds a poster that wraps each call in HandedCall and queues it on the application object.
 */
#include "link/ui/event_loop_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "link/ui/handed_call.h"

namespace vorn::ui {

MainThreadPoster eventLoopPoster() {
    return [](std::function<void()> call) {
        // Calls posted before the application exists, or after it is gone, are dropped.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, HandedCall(std::move(call)), Qt::QueuedConnection);
    };
}

}  // namespace vorn::ui
