#pragma once
// The steps the tester's Edit menu takes back and does again: one cell's
// edit (a typed text, a value editor's change) and a whole table's values at
// once (a file loaded, Read All). A step is pushed after its change has
// happened, so its first redo does nothing; undo and later redos hand the
// state to put back to the window, which sends a value while connected as the
// editor would and lets the marks follow.

#include <QUndoCommand>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "remote/param_grid_model.h"
#include "remote/param_sync.h"

namespace vorn::remote {

// One cell as an edit found or left it, with its row's mark.
struct CellState {
    int32_t row = 0;
    int32_t col = 0;
    std::string text;
    SyncMark mark = SyncMark::None;
};

class CellEdit : public QUndoCommand {
  public:
    using Apply = std::function<void(const CellState&)>;
    // `merging`: a later merging edit of the same cell joins this step (a
    // slider dragged along is one step, not one per position).
    CellEdit(Apply apply, CellState before, CellState after, bool merging)
        : m_apply(std::move(apply)),
          m_before(std::move(before)),
          m_after(std::move(after)),
          m_merging(merging) {
        setText(QStringLiteral("value of row %1").arg(m_before.row));
    }
    void undo() override { m_apply(m_before); }
    void redo() override {
        if (std::exchange(m_fresh, false)) return;
        m_apply(m_after);
    }
    int id() const override { return m_merging ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const CellEdit*>(other);
        if (o->m_after.row != m_after.row || o->m_after.col != m_after.col) return false;
        m_after = o->m_after;
        return true;
    }

  private:
    Apply m_apply;
    CellState m_before, m_after;
    bool m_merging;
    bool m_fresh = true;
};

class TableStep : public QUndoCommand {
  public:
    using Apply = std::function<void(const ParamGridModel::Snapshot&)>;
    TableStep(Apply apply, ParamGridModel::Snapshot before, ParamGridModel::Snapshot after,
              const QString& what)
        : m_apply(std::move(apply)), m_before(std::move(before)), m_after(std::move(after)) {
        setText(what);
    }
    void undo() override { m_apply(m_before); }
    void redo() override {
        if (std::exchange(m_fresh, false)) return;
        m_apply(m_after);
    }

  private:
    Apply m_apply;
    ParamGridModel::Snapshot m_before, m_after;
    bool m_fresh = true;
};

}  // namespace vorn::remote
