// vorn_remote: the parameter tester.
//
//   vorn_remote [LINK OPTIONS] [--screenshot FILE.png]
//
// The link options choose how the board is reached (vorn_remote --driver sim
// runs on the simulated board). --screenshot writes a picture of the window
// with its default table once it is shown, and ends the program.

#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/event_loop_poster.h"
#include "link/ui/guard.h"
#include "tform1.h"

namespace {

const char* usage =
    "usage: vorn_remote [LINK OPTIONS] [--screenshot FILE.png]\n"
    "\n"
    "Vorn Parameter Tester: edit the numbered parameters of a Vorn board through its\n"
    "panel page and its parameter table (CSV file, default vorn5_organ.csv beside\n"
    "the program).\n"
    "\n"
    "  --screenshot FILE.png    save a picture of the window once shown, then quit\n"
    "  --help                   this text\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    vorn::LinkOptions link;
    if (std::string err = vorn::takeLinkOptions(argc, argv, link); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            std::fputs(vorn::linkOptionsHelp().c_str(), stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
    }
    if (std::string err = vorn::bindDriverFromOptions(link); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }

    vorn::ui::GuardedApplication app(argc, argv);
    // Comm-event notifications reach this event loop for the whole run.
    vorn::CommEventNotifications commEvents(vorn::ui::eventLoopPoster());
    vorn::host().setMessagePump([] { QCoreApplication::processEvents(); });

    vorn::remote::TForm1::Options options;
    options.preferredSerial = QString::fromLatin1(link.device.c_str());
    vorn::remote::TForm1 form(options);
    app.setPrompter(&form.prompter());
    form.show();

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(200, &form, [&] {
            const bool ok = form.grab().save(screenshot);
            if (!ok) std::fprintf(stderr, "vorn_remote: cannot write %s\n", qPrintable(screenshot));
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    vorn::host().setMessagePump({});
    return rc;
}
