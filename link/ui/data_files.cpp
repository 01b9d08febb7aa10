/*
 * Resolves data file paths. It looks in the program's folder first, then in a data folder derived
 * from that folder by a relative path that may be set at build time. When neither file exists, the
 * first path is returned.
 */
#include "link/ui/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VORN_DATA_FROM_BIN
#define VORN_DATA_FROM_BIN "../share/vorn"
#endif

namespace vorn::ui {

QString programFolder() {
    // With an application object, Qt reports the folder; otherwise the link target of
    // /proc/self/exe is used.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // A program without an application object (vornctl): where its file lies.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString installedDataFolder() {
    // cleanPath folds the "..": /opt/x/bin with ../share/vorn gives /opt/x/share/vorn.
    return QDir::cleanPath(QDir(programFolder()).filePath(QStringLiteral(VORN_DATA_FROM_BIN)));
}

QString findDataFile(const QString& folder, const QString& name) {
    const QString first = QDir(folder).filePath(name);
    if (QFileInfo(first).isFile()) return first;
    const QString installed = QDir(installedDataFolder()).filePath(name);
    if (QFileInfo(installed).isFile()) return installed;
    return first;
}

}  // namespace vorn::ui
