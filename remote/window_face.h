#pragma once
// What the tester window does with a job's reports: the one face
// (TesterFace) the core talks to, from the job's worker thread.
//
// Every report reaches the widgets on the window's thread, in the order it
// was made: most are posted and the job goes on at once; a question to the
// operator blocks the job (only the job) until answered. What a job asks of
// the widgets (Save to EEPROM, the panel's values) was copied when it
// started, so the job never reads a widget.
//
// A report that moves a panel control runs the control's change action,
// which sends the value back: the job sends it right there, before its next
// exchange, as the board has always heard it.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remote/tester_face.h"

namespace vorn::remote {

class TForm1;

class WindowFace final : public TesterFace {
  public:
    explicit WindowFace(TForm1& window) : m_window(window) {}

    // On the window's thread, before a job starts: what the job may ask.
    void takeSnapshot();

    // ---- TesterFace, called by the job ----
    void logLine(const QString& text) override;
    void boardLine(const std::string& latin1) override;
    void showError(const QString& text) override;
    void adapterGone() override;
    void linkClosed() override;
    void consolePoll(bool on) override;
    void transferRunning(bool running) override;
    void tableTransferStarts() override;
    void progressRange(int maximum) override;
    void coreDropping(uint32_t leftMs) override;
    void progress(int value) override;
    void valueFromBoard(int32_t row, const std::string& text) override;
    void rowSent(int32_t row, const std::string& reply) override;
    void setMark(int32_t row, SyncMark mark) override;
    bool writeEnable() override { return m_writeEnable; }
    void showParam(int32_t number, int32_t value) override;
    void panelToTable(int32_t number, int32_t value, SyncMark mark) override;
    void selectorRead(int32_t number, int32_t value) override;
    void panelRead(size_t index, int32_t value) override;
    int32_t panelValue(size_t index) override;
    int32_t selectorValue(int32_t number) override;

  private:
    void post(std::function<void()> fn);
    // Runs `fn` on the window's thread and waits for it; board work its
    // widgets asked for meanwhile (a moved control's change action) runs
    // here, on the job's thread, right after.
    void withEchoes(const std::function<void()>& fn);

    TForm1& m_window;
    bool m_writeEnable = false;
    std::vector<int32_t> m_panelValues;
    std::array<int32_t, 3> m_selectors{};  // organ type, vibrato, test port
};

}  // namespace vorn::remote
