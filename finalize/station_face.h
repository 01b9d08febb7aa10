#pragma once
// What one slot of the station does with its job's messages: reports go to
// the slot's widgets as posted messages (its console, lamp, versions,
// progress, record); questions go through the station's one-at-a-time
// questions, named by the slot. Called on the slot's job thread.

#include "finalize/job_face.h"

namespace vorn {
class Link;
}

namespace vorn::finalize {

class StationSlot;
class StationQuestions;
class FinalizerJobs;

class SlotFace final : public JobFace {
  public:
    SlotFace(StationSlot& slot, Link& link, StationQuestions& questions)
        : m_slot(slot), m_link(link), m_questions(questions) {}
    void setJobs(FinalizerJobs& jobs) { m_jobs = &jobs; }
    // The file the operator chose once for every slot: the job's own
    // question for a file is answered with it (empty: the job asks).
    void setChosenFile(const QString& path) { m_chosenFile = path; }

    void logLine(const QString& text) override;
    void clearConsole() override;
    QString consoleText() const override;
    void markBusy() override;
    void linkGone() override;
    void tell(const QString& text, Icon icon) override;
    std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                      const QString& defaultExt) override;
    // The slot's own adapter again, found by its serial text.
    void chooseDevice() override;
    void showFirmwareVersion(const QString& text) override;
    void showFpgaVersion(const QString& text) override;
    void showScanCore(int index) override;
    void showDevice(const QString& text) override;
    void showLinkClosed() override;
    void showProgress(int32_t value, int32_t maximum) override;
    void boardRecorded(const QJsonObject& record, const QString& logError) override;
    void recordsPending(const QStringList& ids, const QString& logError) override;
    // avrdude's output goes into the slot's console as it comes: four
    // output windows at once would hide which board they belong to.
    ToolRun runTool(const QString& program, const QStringList& arguments, bool shown,
                    ToolRunOptions options) override;

  private:
    template <class Fn>
    void post(Fn&& fn) const;

    StationSlot& m_slot;
    Link& m_link;
    StationQuestions& m_questions;
    FinalizerJobs* m_jobs = nullptr;
    QString m_chosenFile;
    // The progress last shown (the worker's own).
    int32_t m_shownValue = -1, m_shownMaximum = -1;
};

}  // namespace vorn::finalize
