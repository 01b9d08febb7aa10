#pragma once
// Where a program finds its default table and its chime: beside itself (a
// build tree, or a folder the operator filled), else in the data folder of
// the tree it was installed into (bin/../share/vorn). Qt Core only: the
// windows and vornctl look the same way.

#include <QString>

namespace vorn::ui {

// The folder of the running program's file.
QString programFolder();

// The installed data folder, from the running program's own folder.
QString installedDataFolder();

// `folder`/`name` when that file exists, else the installed copy when that
// exists, else `folder`/`name` (so a message names the place looked first).
QString findDataFile(const QString& folder, const QString& name);

}  // namespace vorn::ui
