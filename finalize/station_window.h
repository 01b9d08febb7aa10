#pragma once
// The station: several boards at once, one slot per adapter the driver lists
// (up to eight), each with its own link, jobs and worker (station_slot.h).
// The operator ticks slots and presses a job button once; every ticked slot
// runs the job at the same time. Cancel stops one slot or all; questions
// come one at a time, each naming its slot (station_questions.h); adapters
// plugged in or pulled while the station is open add or grey out their
// slot. The single-board window (main_window.h) stays as it is.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "finalize/station_slot.h"
#include "link/ui/prompter.h"
#include "link/vorn_com.h"

class QTimer;

namespace Ui {
class StationForm;
}

namespace vorn::finalize {

class StationQuestions;

struct StationSettings {
    std::string comPattern = "/dev/ttyUSB%d";
    Framing framing = Framing::Line;
    // With a trailing separator; empty: the production folder chosen last.
    QString programFolder;
    // --trace: one trace file a slot beside this one (slotTracePath).
    QString traceFile;
};

class StationWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int maxSlots = 8;

    // `driver` serves every slot's link. `prompter`: null shows real dialogs.
    StationWindow(std::shared_ptr<Driver> driver, const StationSettings& settings = {},
                  std::unique_ptr<ui::Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~StationWindow() override;

    Ui::StationForm& form() { return *ui; }
    ui::Prompter& prompter() { return *m_prompter; }
    int slotCount() const { return int(m_slots.size()); }
    StationSlot& slot(int index) { return *m_slots[size_t(index)]; }
    // The slot of the adapter with this serial text, or null.
    StationSlot* slotOf(const QString& serial);
    bool anyRunning() const;
    QTimer& timer() { return *m_timer; }
    const QString& programFolder() const { return m_programFolder; }

    // Looks at the adapters again: new ones get a slot, pulled ones are
    // greyed out, returned ones come back (the timer does it every second).
    void rescan();
    // Starts `job` on every ticked slot; false (nothing started, the reason
    // said) when none is ready or two slots would share a port.
    bool runOnTicked(StationJob job);
    void cancelAll();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void addSlot(const QString& serial, const QString& description);
    void logCombined(const StationSlot& slot, const QString& text);
    void slotEnded();
    void stopAll();

    std::unique_ptr<Ui::StationForm> ui;
    std::unique_ptr<ui::Prompter> m_prompter;
    std::shared_ptr<Driver> m_driver;
    StationSettings m_settings;
    QString m_programFolder;
    // Lists the adapters; opens none.
    Link m_lister;
    std::unique_ptr<StationQuestions> m_questions;
    std::vector<std::unique_ptr<StationSlot>> m_slots;
    QTimer* m_timer = nullptr;
    int m_rescanTicks = 0;
    QStringList m_twinsSaid;
    bool m_closeAfterJobs = false;
};

}  // namespace vorn::finalize
