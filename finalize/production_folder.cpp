/*
 * Resolves the production folder: a given one, else the one remembered in QSettings, else a
 * default under the user's documents, and picks the avrdude configuration for a folder. Folders
 * returned by productionFolder end in '/'.
 */
#include "finalize/production_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "finalize/avrdude_commands.h"

namespace vorn::finalize {

namespace {
const char* const folderKey = "productionFolder";

QSettings settings() { return QSettings(QStringLiteral("Vorn"), QStringLiteral("vorn_finalize")); }

QString withSeparator(QString folder) {
    // An empty folder stays empty; "/data/prod" becomes "/data/prod/", and one already ending in
    // '/' is left alone.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}
}  // namespace

QString rememberedProductionFolder() {
    return settings().value(QLatin1String(folderKey)).toString();
}

void rememberProductionFolder(const QString& folder) {
    QSettings s = settings();
    if (folder.isEmpty())
        s.remove(QLatin1String(folderKey));
    else
        s.setValue(QLatin1String(folderKey), QDir::cleanPath(QDir(folder).absolutePath()));
    s.sync();
}

QString defaultProductionFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("Vorn Finalizer"));
}

QString productionFolder(const QString& given) {
    // A given folder is neither made nor checked here.
    if (!given.isEmpty()) return withSeparator(given);
    QString folder = rememberedProductionFolder();
    if (folder.isEmpty()) folder = defaultProductionFolder();
    // Made on first use, so the operator finds where to put the files.
    QDir().mkpath(folder);
    return withSeparator(folder);
}

QString avrdudeConfFor(const QString& folder, const QString& systemConf) {
    if (QFileInfo(QDir(folder).filePath(QLatin1String(avrdudeConfName))).isFile())
        return QLatin1String(avrdudeConfName);
    if (!systemConf.isEmpty() && QFileInfo(systemConf).isFile()) return systemConf;
    return QLatin1String(avrdudeConfName);
}

}  // namespace vorn::finalize
