#pragma once
// The tester's real window on the simulated board, in virtual time. Modal
// boxes, file dialogs and the device dialog are answered by a
// ScriptedPrompter.
//
// The window's board work runs on its worker thread, as in the program.
// Every look at the window, the board or the boxes shown first runs the
// window's event loop until the work the test started has ended
// (finishWork, a deadline of seconds), so a test reads what its actions did.
// At every pass of a wait the worker hands over to the window's thread
// (onWindowThread), which takes the job's reports up to there first: a test's
// hook on them (a Stop at row 40) acts "while" the job runs, at the same
// point of it every time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/job_thread.h"
#include "link/ui/scripted_prompter.h"
#include "link/vorn_com.h"
#include "remote/param_grid_model.h"
#include "remote/param_table_csv.h"
#include "sim/board_model.h"
#include "remote/tform1.h"
#include "tests/support/build_paths.h"
#include "ui_vorn_organ_remote_main.h"

// Readable failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vorn::remote::test {

using ui::ScriptedPrompter;
using DialogAnswer = ScriptedPrompter::DialogAnswer;

// A pointer whose every use first lets the window's board work end.
template <class T, class Owner = T*>
class AfterWork {
public:
    explicit AfterWork(std::function<void()> finish) : m_finish(std::move(finish)) {}
    AfterWork& operator=(Owner p) {
        m_p = std::move(p);
        return *this;
    }
    T* operator->() {
        m_finish();
        return get();
    }
    T& operator*() {
        m_finish();
        return *get();
    }
    T* get() const {
        if constexpr (std::is_pointer_v<Owner>)
            return m_p;
        else
            return m_p.get();
    }
    void reset() { m_p = Owner(); }
    operator T*() {
        m_finish();
        return get();
    }

private:
    std::function<void()> m_finish;
    Owner m_p{};
};

// The boxes shown, read once the board work has ended.
class FinishingPrompter : public ScriptedPrompter {
public:
    explicit FinishingPrompter(std::function<void()> finish) : m_finish(std::move(finish)) {}
    const std::vector<Shown>& shown() {
        m_finish();
        return ScriptedPrompter::shown();
    }
    QStringList messages() {
        m_finish();
        return ScriptedPrompter::messages();
    }
    int count(Shown::Kind kind) {
        m_finish();
        return ScriptedPrompter::count(kind);
    }
    const Shown* lastDialog() {
        m_finish();
        return ScriptedPrompter::lastDialog();
    }
    void clearShown() {
        m_finish();
        ScriptedPrompter::clearShown();
    }

private:
    std::function<void()> m_finish;
};

class RemoteWindowTest : public ::testing::Test {
protected:
    // Binds the simulated board with `knobs` and opens the window. With
    // `defaultTable` the program folder holds the shipped vorn5_organ.csv.
    void start(const std::string& knobs = {}, bool defaultTable = false) {
        ASSERT_TRUE(folder.isValid());
        if (defaultTable) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(vorn::buildpaths::sourcePath("remote/vorn5_organ.csv")),
                                    folder.filePath(QStringLiteral("vorn5_organ.csv"))));
        }
        setHost(&clock);
        clock.setWaitObserver(passHook());
        LinkOptions o;
        o.simKnobs = knobs;
        link.bindDriver(makeSimDriver(o));
        sim = dynamic_cast<SimDriver*>(link.driver());
        ASSERT_NE(sim.get(), nullptr);
        TForm1::Options options;
        options.programFolder = folder.path();
        options.prompter = &prompter;
        window = std::make_unique<TForm1>(link, options);
    }

    void TearDown() override {
        finishWork();
        window.reset();
        link.release();
        link.unbindDriver();
        clock.setWaitObserver({});
        setHost(nullptr);
    }

    // At every pass of a wait of the job's worker: the window's thread takes
    // the job's reports so far (and the test's hooks on them), then runs
    // atPass, while the job waits.
    std::function<void()> passHook() {
        return [this] {
            vorn::ui::onWindowThread(&hooks, [this] {
                if (atPass) atPass();
            });
        };
    }

    // Runs the window's event loop until its board work has ended (at once
    // when none runs). A look at the window from inside the loop (a hook),
    // or from another thread, does not wait.
    void finishWork() {
        // A hook on the job's thread (a fault's, at a wait) looks at the
        // board as it is; only the window's thread runs the loop.
        if (QThread::currentThread() != hooks.thread()) return;
        if (!window.get() || finishing) return;
        EXPECT_TRUE(runUntilIdle()) << "the board work did not end";
    }
    bool runUntilIdle(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        TForm1* w = window.get();
        if (!w->boardBusy()) return true;
        const QScopedValueRollback inLoop(finishing, true);
        QEventLoop loop;
        QObject::connect(&w->boardWork(), &BoardWork::idle, &loop, &QEventLoop::quit);
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, &loop, &QEventLoop::quit);
        late.start(deadline);
        while (w->boardBusy() && late.isActive()) loop.exec();
        return !w->boardBusy();
    }

    Ui::TForm1& f() { return window->form(); }
    sim::BoardModel& board(int i = 0) { return sim->board(i); }
    QStringList console() {
        QStringList lines = f().Memo1->toPlainText().split(QLatin1Char('\n'));
        if (lines == QStringList{QString()}) lines.clear();
        return lines;
    }
    QString cell(int col, int row) { return QString::fromStdString(window->grid().cell(col, row)); }
    QColor lampColor() { return f().LEDbusy->palette().color(QPalette::Window); }

    // Connect with the device dialog answered as given (default: OK on the row
    // it preselects).
    void clickConnect(DialogAnswer answer = {}) {
        prompter.answerDialog(std::move(answer));
        f().ConnectBtn->click();
        finishWork();
    }

    // Opens the link as Connect does but without its board check and reads,
    // so a silent board can be reached and the table keeps its values.
    void openLinkQuietly() {
        std::string message;
        link.createDeviceList(message);
        link.connectDevice(0, message);
        ASSERT_TRUE(link.connected) << message;
    }

    // Connect through the button, then a quiet console and timer, so what a
    // test reads is what its own actions did.
    void connectAndSettle() {
        clickConnect();
        ASSERT_TRUE(link.connected) << console().join('\n').toStdString();
        window->Timer1->stop();
        f().Memo1->clear();
    }

    // Loads table file bytes through the Load From File button.
    void loadTableBytes(const QByteArray& bytes) {
        const QString path = folder.filePath(QStringLiteral("loaded.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        prompter.answerFile(path);
        f().ButtonLoad->click();
        ASSERT_EQ(window->grid().table(), loadTableFile(path.toStdString()));
    }

    // The parameter table: a header row, then the given rows of five cells.
    void useTable(const std::vector<std::vector<std::string>>& rows) {
        ParamTable t(int32_t(rows.size()) + 1, 5);
        const char* header[] = {"Param", "Description", "Value", "Editor", "Max"};
        for (int c = 0; c < 5; ++c) t.setCell(c, 0, header[c]);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size() && c < 5; ++c) t.setCell(int32_t(c), int32_t(r) + 1, rows[r][c]);
        window->grid().setTable(std::move(t));
    }

    // Lets the bytes still on the wire reach the board (virtual time passes
    // only when the program waits).
    void settle(uint64_t us = 20'000) {
        finishWork();
        clock.advanceUs(us);
    }

    // The command lines the board has received since `mark` (see lineMark);
    // both let the line settle first.
    size_t lineMark() {
        settle();
        return board().lines().size();
    }
    std::vector<std::string> linesSince(size_t mark) {
        settle();
        const auto& all = board().lines();
        return {all.begin() + std::ptrdiff_t(std::min(mark, all.size())), all.end()};
    }

    QTemporaryDir folder;
    VirtualTimeHost clock;
    Link link;
    AfterWork<SimDriver> sim{[this] { finishWork(); }};
    FinishingPrompter prompter{[this] { finishWork(); }};
    AfterWork<TForm1, std::unique_ptr<TForm1>> window{[this] { finishWork(); }};
    // Lives on the window's thread: the worker's passes hand over to it.
    QObject hooks;
    std::function<void()> atPass;
    bool finishing = false;
};

// A table file of `width` columns (1 to 5) as a hand-made or cut-down file
// brings it: grid row 1 is parameter 900 ("None"), row 2 a title row, row 3
// parameter 901 ("Scroll"), every row cut to the width.
inline QByteArray narrowTable(int width) {
    const std::vector<std::vector<std::string>> rows = {{"Param", "Description", "Value", "Editor", "Max"},
                                                        {"900", "Perc", "1", "None", "9"},
                                                        {"#", "Group", "", "", ""},
                                                        {"901", "Vol", "2", "Scroll", "9"}};
    std::string out = "4\r\n" + std::to_string(width) + "\r\n";
    for (const auto& row : rows) {
        for (int c = 0; c < width; ++c) out += (c ? "," : "") + row[size_t(c)];
        out += "\r\n";
    }
    return QByteArray::fromStdString(out);
}

inline const QColor lime(0, 255, 0);
inline const QColor darkGreen(0, 64, 0);

}  // namespace vorn::remote::test
