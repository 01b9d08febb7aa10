// vorn_finalize: the production and service tool for Vorn boards.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/ui/event_loop_poster.h"
#include "link/ui/guard.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "finalize/main_window.h"
#include "finalize/options.h"
#include "finalize/station_window.h"
#include "sim/sim_driver.h"

namespace {

// Shows `window` until the program ends; with `screenshot`, saves its picture
// there once it is drawn and ends.
template <class Window>
int runWindow(vorn::ui::GuardedApplication& app, Window& window, const std::string& screenshot) {
    app.setPrompter(&window.prompter());
    window.show();
    if (!screenshot.empty()) {
        const QString file = QString::fromLocal8Bit(screenshot.c_str());
        QTimer::singleShot(200, &window, [&app, &window, file] {
            const bool ok = window.grab().save(file);
            if (!ok) std::fprintf(stderr, "vorn_finalize: cannot write %s\n", qPrintable(file));
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    app.setPrompter(nullptr);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorn::finalize;
    ProgramOptions options;
    // The program's one link to the board, handed to the window.
    vorn::Link link;
    if (std::string err = takeProgramOptions(argc, argv, options); !err.empty()) {
        std::fprintf(stderr, "vorn_finalize: %s\nTry --help.\n", err.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(programHelp("vorn_finalize").c_str(), stdout);
        return 0;
    }

    if (options.link.simKnobs == "help") {
        // The knobs' help comes as the error text of binding the simulated
        // board, before any window (or display) is needed.
        options.link.driver = "sim";
        const std::string text = vorn::bindDriverFromOptions(link, options.link, vorn::programDrivers());
        std::printf("%s\n", text.c_str());
        return 0;
    }

    vorn::ui::GuardedApplication app(argc, argv);
    // Comm-event notifications reach this event loop for the whole run.
    vorn::CommEventNotifications commEvents(vorn::ui::eventLoopPoster());
    for (int i = 1; i < argc; ++i) {
        std::fprintf(stderr, "vorn_finalize: unknown option \"%s\"\nTry --help.\n", argv[i]);
        return 2;
    }

    FinalizeSettings settings;
    if (!options.productionFolder.empty()) {
        const QFileInfo folder(QString::fromLocal8Bit(options.productionFolder.c_str()));
        if (!folder.isDir()) {
            std::fprintf(stderr, "vorn_finalize: production folder \"%s\" is not a folder\n",
                         options.productionFolder.c_str());
            return 2;
        }
        settings.programFolder = folder.absoluteFilePath() + QLatin1Char('/');
    }
    settings.preferredSerial = QString::fromStdString(options.link.device);
    // One framing for the whole run; the window follows it.
    if (options.promptFirmware) link.setFraming(vorn::Framing::Prompt);

    if (std::string err = vorn::bindDriverFromOptions(link, options.link, vorn::programDrivers()); !err.empty()) {
        std::fprintf(stderr, "vorn_finalize: %s\n", err.c_str());
        return 2;
    }

    int rc = 0;
    if (options.station) {
        // Every slot has a link of its own on one driver.
        std::shared_ptr<vorn::Driver> driver;
        for (const auto& d : vorn::programDrivers())
            if (options.link.driver.empty() ? std::string(d.name) == vorn::defaultDriverName()
                                            : options.link.driver == d.name)
                driver = d.create(options.link);
        link.unbindDriver();
        StationSettings station;
        station.comPattern = options.link.comPattern;
        station.framing = link.framing();
        station.programFolder = settings.programFolder;
        // Each slot traces into its own file: one trace of four boards'
        // bytes could not be read as any one board's.
        if (!options.link.traceFile.empty()) {
            vorn::closeWireTrace();
            station.traceFile = QString::fromLocal8Bit(options.link.traceFile.c_str());
        }
        StationWindow window(driver, station);
        return runWindow(app, window, options.screenshot);
    }
    {
        TForm1 window(link, settings);
        rc = runWindow(app, window, options.screenshot);
    }
    link.unbindDriver();
    return rc;
}
