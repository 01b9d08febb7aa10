#pragma once
// The parameter tester's board work without widgets: the connection check,
// the ready wait, the console poll and command line, Read All, Send All, Send
// Changed, Compare, the panel's Read, Send and change actions, a row read or
// sent from the grid, and the scan-core upload. The window is one face of it
// (TesterFace), vornctl's table commands another, so both run the same
// exchanges at the same pace.
//   tester_core.cpp        connection, console, a running transfer
//   tester_transfers.cpp   the table's transfers and the upload
//   tester_panel.cpp       the panel and a single row

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "remote/bulk_transfer.h"
#include "remote/param_sync.h"
#include "remote/tester_face.h"

namespace vorn {
class Link;
}

namespace vorn::remote {

// A control of the panel as the core sees it: its parameter and what it is.
struct PanelParam {
    enum Kind { Switch, Slider, Check };
    Kind kind;
    int32_t number;
};

// The panel's selectors, by their parameters.
inline constexpr int32_t organTypeParam = 988;
inline constexpr int32_t vibratoParam = 990;
inline constexpr int32_t testPortParam = 65;

class TesterCore {
  public:
    // A requested close ends the link's reply reads at once where the core
    // can tell such an end from the board's silence (see ReadsEndOnClose).
    TesterCore(Link& link, TesterFace& face);
    ~TesterCore();
    TesterCore(const TesterCore&) = delete;
    TesterCore& operator=(const TesterCore&) = delete;
    Link& link() { return m_link; }

    // Set when the last ready wait gave up; cleared by Connect and Close.
    bool aborted = false;
    bool connected() const;

    // ---- connection -----------------------------------------------------------------
    // Clears the link's error tally (a new connection starts with none).
    void clearTally();
    void waitBoardReady();
    bool boardAlive();
    void readBoardInfo();
    // The alive check and the readout after the adapter opened; reports no
    // response when the board did not answer. True when it did.
    bool checkConnection(bool waitFirst);
    void closeLink();
    // Closes the link and releases the chip and the device list.
    void releaseLink();
    // `details`: further lines under the usual words (what was looked for).
    void reportNoResponse(const QString& details = {});
    // The adapter went away while the link was open: closes the link once and
    // says so in the console.
    void linkGone();
    // True when a query got nothing because the adapter went away (the link
    // is closed then, once); nothing more is asked.
    bool adapterWentAway(const std::string& reply);
    // What the board said to the last ready query when that was neither the
    // ready reply nor a time-out; empty otherwise.
    QString unreadyReplyText() const;
    // A pause that a request to close the link ends at once.
    void delayMs(uint32_t ms);

    // ---- the console ----------------------------------------------------------------
    // One pass of the console poll: a line the board printed, or a pulled cable.
    void pollConsole();
    // The command line: sends `latin1` and shows the reply.
    void sendCommand(const std::string& latin1);
    // Asks parameter `number` (9996 Release PROG, 9999 Reset Board) and shows
    // the reply.
    void queryAndShow(int32_t number);

    // ---- a running transfer ---------------------------------------------------------
    // The name of the transfer that runs now ("Read All Params"), empty when none.
    const QString& runningTransfer() const { return m_transfer; }
    // True, with a console line naming the running transfer, when one runs:
    // the caller (a board action the user started) does nothing.
    bool refusedDuringTransfer(const QString& action);
    // Ends the running transfer after its current row (Stop, Esc). Safe
    // from any thread: the transfer sees it at its next pass.
    void requestStop();
    // The link is to close (Close while a job runs on another thread): the
    // job closes it at its next pass or pause, which ends what it runs.
    // Safe from any thread; closeLink() clears it.
    void requestClose();

    // ---- a stopped upload -----------------------------------------------------------
    // An upload stopped halfway leaves the board taking every byte it gets as
    // part of the core, a command line included, until its upload time-out
    // drops the unfinished core. Until then nothing is sent: a board action
    // the user starts is refused with a console line saying when it can run.
    bool refusedWhileCoreDrops(const QString& action);
    // Milliseconds until the board has dropped the stopped upload; 0 when it
    // has (or no upload was stopped). Safe from any thread.
    uint32_t coreDropLeftMs() const;

    // ---- the table ------------------------------------------------------------------
    TransferEnd readAll(const ParamTable& table);
    TransferEnd sendAll(const ParamTable& table);
    // Sends the rows marked "changed here" (`shown`: the mark a row shows,
    // `stored`: the one its last exchange or edit left).
    TransferEnd sendChanged(const ParamTable& table, const std::function<SyncMark(int32_t)>& shown,
                            const std::function<SyncMark(int32_t)>& stored);
    // Queries every parameter row, marks those whose board value differs and
    // lists them; the table keeps its values.
    TransferEnd compare(const ParamTable& table);
    // Sends words of a DAT file to the scan core numbered `coreText`, after
    // the ready wait. The file is read first; a file that cannot be used
    // raises DatFileError before anything is sent.
    void upload(const std::string& fileName, const std::string& coreText);
    // The hooks every table transfer runs with (exposed for benches).
    TransferHooks transferHooks();

    // ---- the panel and single rows --------------------------------------------------
    // The change action of a panel control or selector: sends the value while
    // connected and the table's row follows; then the control's pause.
    void panelChange(PanelParam::Kind kind, int32_t number, int32_t value);
    void selectorChange(int32_t number, int32_t value);
    void readPanel(const std::vector<PanelParam>& panel);
    void sendPanel(const std::vector<PanelParam>& panel);
    // The board's value of parameter `number`; empty when it did not answer
    // or is not connected.
    std::optional<int32_t> readParam(int32_t number);
    // Sends a row's value with "!"; the reply ("-9999": none), empty when not
    // connected.
    std::optional<std::string> sendParam(int32_t number, int32_t value);

  private:
    bool beginTransfer(const QString& what);
    // A panel change or an editor's value while the board drops a stopped
    // upload: not sent; said once per wait.
    bool holdBackWhileCoreDrops();
    void endTransfer();
    // Marks a transfer as running for as long as it lives.
    struct Running {
        TesterCore& core;
        ~Running() { core.endTransfer(); }
    };
    // One pass between two rows of a transfer (a test acts here); a close
    // requested meanwhile closes the link. Answers true when the transfer is
    // to end there (Stop, Esc, or the link was closed).
    bool keepAnswering(int32_t row);
    void logStoppedByUser(const QString& what, const QString& where, const QString& rest);
    // After a transfer that did not complete: its console line, the link
    // closed when the adapter is gone, the progress bar back to 0.
    void transferStopped(TransferEnd end, const QString& what);
    using TableTransfer = std::function<TransferEnd(const ParamTable&, const TransferHooks&)>;
    TransferEnd runTableTransfer(const QString& what, const ParamTable& table,
                                 const TransferHooks& hooks, const TableTransfer& transfer,
                                 const QString& doneLine, const QString& notDone,
                                 const QString& sentWhat = {});
    // After each control of Read and Send Panel: one pass as between two rows
    // (`askAdapter`: then a pulled cable closes the link); true when the
    // panel transfer ends there (the link was closed, or the user stopped it).
    bool panelStepEnds(const QString& what, const std::vector<PanelParam>& panel, size_t i,
                       const QString& notDone, bool askAdapter);

    Link& m_link;
    TesterFace& m_face;
    // The reply to the last ready query (253?) of waitBoardReady or boardAlive.
    std::string m_lastReadyReply;
    // A close requested meanwhile: the link closes here, on the job's thread.
    void closeIfRequested();
    // While one lives, a requested close ends a reply read at once: the
    // ready waits, the readout, the console and its command line, which all
    // take an unread reply for the close it is. A transfer's rows and the
    // panel's controls are not cut short: each is read or sent whole, and
    // the close comes at the pass after it (as Stop does).
    struct ReadsEndOnClose {
        explicit ReadsEndOnClose(TesterCore& c) : core(c), was(c.m_readsEndOnClose) {
            c.m_readsEndOnClose = true;
        }
        ~ReadsEndOnClose() { core.m_readsEndOnClose = was; }
        TesterCore& core;
        bool was;
    };
    // After a reply read that got nothing: true (and the link closed) when
    // the requested close ended it.
    bool closedDuringReply();
    bool m_readsEndOnClose = false;  // the job's thread's own

    QString m_transfer;
    // Set by the window's thread while a job runs on the worker.
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_closeRequested{false};
    int32_t m_transferRow = 0;  // the last row the running transfer handled
    // Of the running transfer: replies read past, and the parameters whose
    // set line got no acknowledgement of their own.
    int32_t m_lateReplies = 0;
    int32_t m_rowsSent = 0;
    QStringList m_notAcknowledged;
    // host().nowUs() when the board will have dropped a stopped upload; set
    // by the upload's job, read by the window's countdown.
    std::atomic<uint64_t> m_coreDroppedAtUs{0};
    bool m_holdBackSaid = false;
};

}  // namespace vorn::remote
