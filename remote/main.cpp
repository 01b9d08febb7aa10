// vorn_remote: the parameter tester.
//
//   vorn_remote [LINK OPTIONS] [--connect] [--screenshot FILE.png]
//
// The link options choose how the board is reached (vorn_remote --driver sim
// runs on the simulated board). --connect runs Connect once the window is
// shown, taking the adapter the device dialog would preselect without showing
// it. --screenshot writes a picture of the window once it is shown (and
// connected, with --connect), and ends the program.

#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/event_loop_poster.h"
#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/vorn_com.h"
#include "remote/tform1.h"

namespace {

const char* usage =
    "usage: vorn_remote [LINK OPTIONS] [--connect] [--screenshot FILE.png]\n"
    "\n"
    "Vorn Parameter Tester: edit the numbered parameters of a Vorn board through its\n"
    "panel page and its parameter table (CSV file, default vorn5_organ.csv beside\n"
    "the program).\n"
    "\n"
    "  --connect                connect at start to the adapter the device dialog\n"
    "                           would preselect (see --device), without the dialog\n"
    "  --screenshot FILE.png    save a picture of the window once shown (and\n"
    "                           connected), then quit\n"
    "  --help                   this text\n"
    "\n";

// Answers the device dialog with the row it preselects, as OK would; all else
// goes to the window's own prompter.
class PreselectedDevice : public vorn::ui::Prompter {
public:
    explicit PreselectedDevice(vorn::ui::Prompter& inner) : m_inner(inner) {}
    void message(const QString& text, Icon icon, const QString& title) override {
        m_inner.message(text, icon, title);
    }
    Answer ask(const QString& text, Answer first, Answer second, Icon icon, const QString& title) override {
        return m_inner.ask(text, first, second, icon, title);
    }
    std::optional<QString> openFile(const QString& title, const QString& folder, const QString& filter,
                                    int filterIndex) override {
        return m_inner.openFile(title, folder, filter, filterIndex);
    }
    std::optional<QString> saveFile(const QString& title, const QString& folder, const QString& filter,
                                    int filterIndex) override {
        return m_inner.saveFile(title, folder, filter, filterIndex);
    }
    int execDialog(QDialog& dialog) override {
        auto* box = dynamic_cast<vorn::ui::Tdeviceselectbox*>(&dialog);
        if (!box) return m_inner.execDialog(dialog);
        box->OKButtonClick();
        return box->result();
    }
    void playSound(const QString& file) override { m_inner.playSound(file); }

private:
    vorn::ui::Prompter& m_inner;
};

}  // namespace

int main(int argc, char** argv) {
    vorn::LinkOptions linkOptions;
    // The program's one link to the board, handed to the window.
    vorn::Link link;
    if (std::string err = vorn::takeLinkOptions(argc, argv, linkOptions); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }
    QString screenshot;
    bool connectAtStart = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--connect")) connectAtStart = true;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            std::fputs(vorn::linkOptionsHelp().c_str(), stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
    }
    if (linkOptions.simKnobs == "help") {
        // The knobs' help comes as the error text of binding the simulated
        // board, before any window (or display) is needed.
        linkOptions.driver = "sim";
        const std::string text = vorn::bindDriverFromOptions(link, linkOptions);
        std::printf("%s\n", text.c_str());
        return 0;
    }
    if (std::string err = vorn::bindDriverFromOptions(link, linkOptions); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }

    vorn::ui::GuardedApplication app(argc, argv);
    // Comm-event notifications reach this event loop for the whole run.
    vorn::CommEventNotifications commEvents(vorn::ui::eventLoopPoster());
    vorn::host().setMessagePump([] { QCoreApplication::processEvents(); });

    vorn::remote::TForm1::Options options;
    options.preferredSerial = QString::fromLatin1(linkOptions.device.c_str());
    vorn::remote::TForm1 form(link, options);
    app.setPrompter(&form.prompter());
    form.show();

    auto takeScreenshot = [&] {
        if (screenshot.isEmpty()) return;
        QTimer::singleShot(200, &form, [&] {
            const bool ok = form.grab().save(screenshot);
            if (!ok) std::fprintf(stderr, "vorn_remote: cannot write %s\n", qPrintable(screenshot));
            app.exit(ok ? 0 : 1);
        });
    };
    PreselectedDevice preselected(form.prompter());
    if (connectAtStart) {
        QTimer::singleShot(0, &form, [&] {
            form.setPrompter(&preselected);
            vorn::ui::runGuarded(form.prompter(), [&] { form.BtnConnectClick(); });
            form.setPrompter(nullptr);
            takeScreenshot();
        });
    } else {
        takeScreenshot();
    }
    const int rc = app.exec();
    vorn::host().setMessagePump({});
    return rc;
}
