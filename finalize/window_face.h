#pragma once
// What the finalizer window does with its jobs' messages, in one place. A job
// runs on the window's job thread; every call it makes on its face arrives
// here on that worker and goes to the window as a message on the window's
// thread: reports (console lines, the lamp, versions, progress, records) are
// posted and the job goes on; questions (a message box, a file, the device
// dialog, the console's text, avrdude's output window) wait, on the worker
// only, until the window has answered. Messages keep the order they were made
// in. A job run on the window's thread itself (a test calling a job directly)
// gets the same calls at once.

#include "finalize/job_face.h"

namespace vorn {
class Link;
}

namespace vorn::finalize {

class TForm1;

class WindowFace final : public JobFace {
public:
    WindowFace(TForm1& window, Link& link) : m_window(window), m_link(link) {}

    void logLine(const QString& text) override;
    void clearConsole() override;
    QString consoleText() const override;
    void markBusy() override;
    // The link is closed here, on the job's side; the window says so.
    void linkGone() override;
    void tell(const QString& text, Icon icon) override;
    std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                      const QString& defaultExt) override;
    void ding() override;
    // The Device sequence, as part of the running job.
    void chooseDevice() override;
    void showFirmwareVersion(const QString& text) override;
    void showFpgaVersion(const QString& text) override;
    void showScanCore(int index) override;
    void showDevice(const QString& text) override;
    void showLinkClosed() override;
    void showProgress(int32_t value, int32_t maximum) override;
    void repaintNow() override;
    void boardRecorded(const QJsonObject& record, const QString& logError) override;
    void recordsPending(const QStringList& ids, const QString& logError) override;
    // avrdude runs on the worker; a shown run's output window is the window's.
    ToolRun runTool(const QString& program, const QStringList& arguments, bool shown,
                    ToolRunOptions options) override;

private:
    template <class Fn>
    void post(Fn&& fn) const;
    template <class Fn>
    void ask(Fn&& fn) const;

    TForm1& m_window;
    Link& m_link;
};

}  // namespace vorn::finalize
