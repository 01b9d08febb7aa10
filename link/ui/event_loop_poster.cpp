#include "link/ui/event_loop_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vorn::ui {

MainThreadPoster eventLoopPoster() {
    return [](std::function<void()> call) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    };
}

}  // namespace vorn::ui
