#pragma once
// TForm1: the parameter tester's main window over the widget-free
// TesterCore, which does all the talking to the board. The board work runs
// on a worker thread (BoardWork); the window starts it, shows what it
// reports (WindowFace) and never waits on the board. The form
// (vorn_organ_remote_main.ui) holds the controls under their own names; the
// window's part is split by concern:
//   form_main.cpp        creation, destruction, console, lamp
//   form_connection.cpp  Connect/Close, the console poll, the free command
//                        line, Release PROG and Reset Board
//   form_console.cpp     the console's menu, time stamps, command history
//   form_table.cpp       the parameter grid and its CSV file
//   form_bulk.cpp        Read All, Send All, Send Changed, Compare with Board
//                        and the scan-core upload
//   form_panel.cpp       the panel page: change actions, Read, Send and Reset Panel
//   form_editors.cpp     the grid's in-cell editors and its select action
//   form_transfer.cpp    board work: the jobs, Stop and Esc, what waits
//   form_sync.cpp        the sync marks' legend, and panel and table agreeing
//   form_undo.cpp        the Edit menu: undo and redo of value edits
//   form_find.cpp        Find (Ctrl+F, F3) in the grid
//   window_face.cpp      what the window does with a job's reports
// Everything modal goes through the window's Prompter, so tests answer it by
// script.

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/ui/prompter.h"
#include "remote/board_work.h"
#include "remote/edit_history.h"
#include "remote/panel_page.h"
#include "remote/tester_core.h"
#include "remote/window_face.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QTimer;
class QUndoStack;

namespace Ui {
class TForm1;
}

namespace vorn {
class Link;
}

namespace vorn::ui {
class Tdeviceselectbox;
class QtPrompter;
class ConsoleComforts;
class CommandHistory;
}  // namespace vorn::ui

namespace vorn::remote {

class ParamGridModel;
class FindBar;
class GridSelectionModel;
class GridCellDelegate;
enum class SyncMark : uint8_t;

inline constexpr const char* defaultTableName = "vorn5_organ.csv";

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Where the default table is looked for; empty: the program's folder.
        QString programFolder;
        // The adapter the device dialog offers first; empty: the first one.
        QString preferredSerial;
        // Answers everything modal (not owned); null: real dialogs.
        vorn::ui::Prompter* prompter = nullptr;
    };
    // `link` is the program's link to the board; it outlives the window.
    explicit TForm1(vorn::Link& link, QWidget* parent = nullptr) : TForm1(link, Options{}, parent) {}
    TForm1(vorn::Link& link, const Options& options, QWidget* parent = nullptr);
    ~TForm1() override;

    // The form's controls, under their own names.
    Ui::TForm1& form() { return *ui; }
    vorn::Link& link() { return m_link; }
    QTimer* Timer1 = nullptr;
    ParamGridModel& grid() { return *m_grid; }
    vorn::ui::Tdeviceselectbox& deviceselectbox() { return *m_deviceBox; }
    const std::vector<PanelControl>& panelControls() const { return m_panel; }

    // Everything modal. The window's own shows real dialogs; tests set theirs.
    vorn::ui::Prompter& prompter() { return *m_prompter; }
    void setPrompter(vorn::ui::Prompter* p);

    // State of the main unit.
    int selectedDevice = -1;
    // One flag per panel switch, by its parameter number modulo 100.
    std::array<bool, 100> switchStates{};
    // The board work behind the window.
    TesterCore& core() { return m_core; }

    // ---- routines used by all parts of the window ----
    void setConnectedLamp(bool on);
    int32_t cellInt(int col, int row) const;
    vorn::ui::ConsoleComforts& consoleComforts() { return *m_comforts; }
    vorn::ui::CommandHistory& commandHistory() { return *m_history; }
    void selectAndConnect();
    // Appends one line to the console (Latin-1 text as it came from the board).
    void logLine(const QString& line);
    void logLine(const std::string& latin1);
    // True while board work runs or waits (tests run the window's messages
    // until it has ended); idle() of boardWork() says when.
    bool boardBusy() const { return m_work.busy(); }
    BoardWork& boardWork() { return m_work; }

    // ---- the parameter table ----
    // Answers the console line that says the file was written as UTF-8 (empty
    // for Windows-1252).
    QString saveTable(const QString& fileName);
    void loadTable(const QString& fileName);
    static QString openDialogFilter();
    static QString saveDialogFilter();
    QString programFolder() const { return m_programFolder; }

public slots:
    void FormCreate();
    void FormDestroy();
    void BtnConnectClick();
    void CloseBtnClick();
    void Timer1Timer();
    void ButtonLoadClick();
    void ButtonSaveClick();
    // The Edit menu (Ctrl+Z, Ctrl+Shift+Z).
    void undoEdit();
    void redoEdit();

    // ---- the panel page ----
    void BtnResetFormClick();

    // ---- the grid's in-cell editors ----
    void placeEditors();
    // A cell is about to become current; false keeps the current cell (its
    // row is read from the board first, and the cell moves after the read).
    bool StringGrid1SelectCell(const QModelIndex& to);
    // The user typed into a cell (grid row numbering, row 0 the header).
    void StringGrid1SetEditText(int col, int row, const QString& text);
    void StringGrid1Click();
    void ComboBox_sg2Change(int index);
    void ComboBox_sgChange(int index);
    void ScrollBar_sgChange(int position);
    void Panel_sgClick();
    void CheckBitClick();

    // The toggle's state (0 to 255), set from the cell at each placement.
    int toggleState() const { return m_toggleState; }
    // Value edits and table loads, for the Edit menu.
    QUndoStack& undoStack() { return *m_undo; }

  public:
    // The name of the transfer that runs now ("Read All Params"), empty when none.
    QString runningTransfer() const { return m_transferShown; }
    // The status bar's legend of the sync marks, with their counts.
    QLabel* syncLegend() const { return m_legend; }
    // Find: the next row (`forward`) or the one before that matches the find
    // bar's query, from the current row (`fromCurrent`: the current row may
    // be the one found) or past it.
    void findRow(bool forward, bool fromCurrent);
    FindBar* findBar() const { return m_findBar; }
    void updateSyncLegend();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectHandlers();
    void connectPanel();
    // The change action of panel control `index` (of panelControls()): shows
    // what it sends and sends it (a switch turns over first).
    void controlChanged(size_t index);
    // The user chose an item of a selector (parameter `number`).
    void selectorChosen(QComboBox* box, int32_t number);
    void setupEditors();
    // The board actions' buttons, by room (form_connection.cpp, form_bulk.cpp,
    // form_panel.cpp).
    void connectLinkActions();
    void connectTableActions();
    void connectPanelActions();

    friend class WindowFace;
    // ---- board work (form_transfer.cpp) ----
    // True, with the console line naming what runs, while a board action
    // runs or waits: the caller (a board action the user started) does
    // nothing, rather than run late or between a transfer's lines.
    bool refusedWhileBusy(const QString& action);
    // The same, or refused while the board drops a stopped upload (only
    // while connected, unless `evenClosed`).
    bool refusedNow(const QString& action, bool evenClosed = false);
    // Starts `job` on the worker (from a step of m_work), with what it may
    // ask of the widgets copied first.
    void runJob(std::function<void()> job, std::function<void(bool completed)> done = {});
    // What a board action runs on the worker, and then on the window's thread.
    struct Job {
        std::function<void()> run;  // none: nothing to run
        std::function<void(bool completed)> done = {};
    };
    // The handler of board action `name`: refused while another runs (see
    // refusedNow), else queued; when its turn comes, `prepare` takes what the
    // job needs from the widgets (or asks the user) and answers the job.
    std::function<void()> boardAction(const QString& name, std::function<Job()> prepare,
                                      bool evenClosed = false);
    // Connects `button` to `handler`, guarded.
    void onClick(QAbstractButton* button, std::function<void()> handler);
    // A send or read the widgets asked for (a change action, an editor):
    // inside a job's report, the job runs it next; otherwise it runs on the
    // worker after all that runs and waits now.
    void boardSend(std::function<void()> work);
    // Whether the link is open, as far as the window may know while a job
    // owns it.
    bool linkOpen() const;
    void connectJob(const std::vector<PanelParam>& panel);
    void showCoreDropCountdown();
    void showParam(int32_t number, int32_t value);
    // Writes a row's value and its mark; a parameter with a panel control
    // shows the value there, without sending it (form_sync.cpp).
    void valueFromBoard(int32_t row, const std::string& text);
    // A panel control sent (or, not connected, took) a value: the table's row
    // of that parameter follows with its value and mark.
    void panelToTable(int32_t number, int32_t value, SyncMark mark);
    // The panel's controls as the core sees them.
    std::vector<PanelParam> panelParams() const;
    // A value the board holds, shown on the parameter's panel control without
    // running the control's change action (which would send it back).
    void tableToPanel(int number, int32_t value);
    // The in-cell editors over `row` show its value again without sending.
    void editorsFollowQuietly(int row);
    void markSet(int row, const std::string& reply);
    // A read met a row whose value was changed here and is kept: the board's
    // value is noted for the mark and its tooltip, the cell keeps its text.
    // False when the row is not such a row (the read takes it as usual).
    bool keepChangedValue(int row, const std::string& board);
    // Parameter rows whose values are not on the board (changed here).
    int rowsChangedHere() const;
    // Connect's Read All: asks whether values changed here are kept.
    void askKeepTyped();
    // ---- undo (form_undo.cpp) ----
    void setupUndo();
    CellState cellState(int col, int row) const;
    // Pushes the edit that took a cell from `before` to what it holds now.
    void recordCellEdit(const CellState& before, bool merging = false);
    // Runs `change` (a load of the whole table) as one step.
    void asTableStep(const QString& what, const std::function<void()>& change);
    // What a read of the whole table changed since `before`, as one step.
    void pushTableStep(const QString& what, ParamGridModel::Snapshot before);
    void applyCell(const CellState& s);
    void applySnapshot(const ParamGridModel::Snapshot& s);
    void setupSyncLegend();
    // The number shown beside a panel slider follows its position.
    void showDrawbarValue(const PanelControl& c);
    // The grid's current cell (grid rows: row 0 is the header row); -1 when none.
    int currentCol() const;
    int currentRow() const;
    // A cell's rectangle in the coordinates of the editors' parent; empty when
    // the cell is scrolled out of sight.
    QRect cellRect(int col, int row) const;
    void placeScrollEditor(const QRect& cell);
    void placeToggle(const QRect& cell);
    // True when a box changed.
    bool placeBitBoxes(const QRect& cell, int32_t value);
    // Whether laying an editor over `row` may run the editor's action.
    bool placementActs(int row) const;
    // Whether typing into a cell sends the row's value (the value cell of a
    // "None" row, while connected).
    bool typingSends(int col, int row) const;
    void hideValueEditors();
    void placeEditorsOnce();
    void showToggleLook();
    void sendCellValue(int row, int32_t value);
    void setupGrid();
    // The grid fills its area; the buttons under it keep to its bottom edge.
    void layoutTableArea();
    // The top bar in one row, or in two where the window is too narrow.
    void arrangeTopBar();
    void applyColumnWidths();
    void panelStartup();
    void setSwitch(const PanelControl& c, bool on);
    void tableStartup();

    vorn::Link& m_link;
    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<vorn::ui::QtPrompter> m_ownPrompter;
    vorn::ui::Prompter* m_prompter = nullptr;
    std::unique_ptr<vorn::ui::Tdeviceselectbox> m_deviceBox;
    ParamGridModel* m_grid = nullptr;
    GridSelectionModel* m_gridSelection = nullptr;
    GridCellDelegate* m_gridDelegate = nullptr;
    // Above 0 while the editors are being placed or one of them writes its
    // cell: the cell's change must not lay the editors anew halfway through.
    int m_editorBusy = 0;
    int m_toggleState = 0;
    // True while placeEditors lays the value editors over a cell: their
    // change actions then are no edit of the user's.
    bool m_placing = false;
    bool m_placeAgain = false;  // a placement was asked for during one
    // While set, a read keeps the values of rows changed here (the select
    // read always; Connect when the user chose to keep them).
    bool m_keepTyped = false;
    // What Connect's kept rows differ in, by row, for the console.
    std::map<int, QString> m_keptDiffer;
    // The cell being typed into and what it held before (for Esc and undo).
    CellState m_typingOrigin;
    QUndoStack* m_undo = nullptr;
    WindowFace m_face{*this};
    TesterCore m_core{m_link, m_face};
    std::vector<PanelControl> m_panel;
    QString m_programFolder;
    QString m_preferredSerial;
    bool m_destroyed = false;
    bool m_latencyNoticeShown = false;  // said once a run
    vorn::ui::ConsoleComforts* m_comforts = nullptr;  // owned by the console
    vorn::ui::CommandHistory* m_history = nullptr;    // owned by the command line
    QObject* m_escWatcher = nullptr;
    QLabel* m_coreDropLabel = nullptr;
    FindBar* m_findBar = nullptr;
    void setupFind();
    QTimer* m_coreDropTimer = nullptr;
    QLabel* m_legend = nullptr;
    bool m_fitted = false;  // the first show fitted the window to its screen
    int m_topBarRows = 0;   // as arrangeTopBar laid it out
    bool m_legendDue = false;
    // Connect's Read All leaves the panel to the Read Panel that follows it,
    // whose change actions echo every control's value: a panel already set
    // quietly would silence those echoes and change what Connect sends.
    bool m_panelWaitsForReadPanel = false;
    std::unordered_map<int, size_t> m_panelIndex;  // parameter number -> panel control
    void setupConsoleComforts();
    // ---- board work ----
    // The transfer a job reported running, empty when none (window's thread).
    QString m_transferShown;
    // While a job runs: false once the window closed the link or was told it
    // closed.
    bool m_linkOpenInJob = false;
    // Set while a job's report runs here: board work asked for meanwhile goes
    // to the job (WindowFace).
    std::vector<std::function<void()>>* m_echoes = nullptr;
    // The cell moves after its row was read.
    bool m_moveAfterRead = false;
    // Last, so that it is gone (its job ended) before what the job uses.
    BoardWork m_work{[this]() -> vorn::ui::Prompter& { return prompter(); }};
};

}  // namespace vorn::remote
