#include "data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef VORN_DATA_FROM_BIN
#define VORN_DATA_FROM_BIN "../share/vorn"
#endif

namespace vorn::ui {

QString installedDataFolder() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(VORN_DATA_FROM_BIN)));
}

QString findDataFile(const QString& folder, const QString& name) {
    const QString first = QDir(folder).filePath(name);
    if (QFileInfo(first).isFile()) return first;
    const QString installed = QDir(installedDataFolder()).filePath(name);
    if (QFileInfo(installed).isFile()) return installed;
    return first;
}

}  // namespace vorn::ui
