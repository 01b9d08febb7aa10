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
#include <memory>
#include <string>

#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/event_loop_poster.h"
#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/vorn_com.h"
#include "remote/options.h"
#include "remote/tform1.h"
#include "sim/sim_driver.h"

namespace {

// Answers the device dialog with the row it preselects, as OK would; all else
// goes to the window's own prompter. `unattended` (a screenshot run, which
// nobody watches): a question takes its default answer, as Enter would.
class PreselectedDevice : public vorn::ui::Prompter {
public:
  PreselectedDevice(vorn::ui::Prompter& inner, bool unattended)
      : m_inner(inner), m_unattended(unattended) {}
  void message(const QString& text, Icon icon, const QString& title) override {
      m_inner.message(text, icon, title);
    }
    Answer ask(const QString& text, Answer first, Answer second, Icon icon, const QString& title) override {
        if (m_unattended) return first;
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
    bool m_unattended;
};

}  // namespace

int main(int argc, char** argv) {
    vorn::remote::ProgramOptions program;
    if (std::string err = vorn::remote::takeProgramOptions(argc, argv, program); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }
    if (program.help) {
        std::fputs(vorn::remote::programHelp().c_str(), stdout);
        return 0;
    }
    vorn::LinkOptions& linkOptions = program.link;
    const QString screenshot = QString::fromLocal8Bit(program.screenshot.c_str());
    const bool connectAtStart = program.connect;
    // The program's one link to the board, handed to the window.
    vorn::Link link;
    if (linkOptions.simKnobs == "help") {
        // The knobs' help comes as the error text of binding the simulated
        // board, before any window (or display) is needed.
        linkOptions.driver = "sim";
        const std::string text = vorn::bindDriverFromOptions(link, linkOptions, vorn::programDrivers());
        std::printf("%s\n", text.c_str());
        return 0;
    }
    if (std::string err = vorn::bindDriverFromOptions(link, linkOptions, vorn::programDrivers()); !err.empty()) {
        std::fprintf(stderr, "vorn_remote: %s\n", err.c_str());
        return 2;
    }

    vorn::ui::GuardedApplication app(argc, argv);
    // Comm-event notifications reach this event loop for the whole run.
    vorn::CommEventNotifications commEvents(vorn::ui::eventLoopPoster());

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
    PreselectedDevice preselected(form.prompter(), !screenshot.isEmpty());
    if (connectAtStart) {
        QTimer::singleShot(0, &form, [&] {
            form.setPrompter(&preselected);
            vorn::ui::runGuarded(form.prompter(), [&] { form.BtnConnectClick(); });
            // Connect's checks and reads run on as board work; what they ask
            // is answered as the dialog was, until they have ended.
            auto connected = [&] {
                form.setPrompter(nullptr);
                takeScreenshot();
            };
            if (!form.boardBusy()) return connected();
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(&form.boardWork(), &vorn::remote::BoardWork::idle, &form,
                                     [once, connected] {
                                         QObject::disconnect(*once);
                                         connected();
                                     });
        });
    } else {
        takeScreenshot();
    }
    return app.exec();
}
