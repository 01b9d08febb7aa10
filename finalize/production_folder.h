#pragma once
// Where the finalizer keeps its production files (firmware images, the FPGA
// file, the reverb and filter data, avrdude.conf) and writes avrdude.log: the
// folder the operator chose last (remembered between runs), else a folder of
// its own in the user's documents, made on first use. Never the program's own
// folder: installed, that is a system folder such as /usr/bin.
// Qt Core only: the window and vornctl share it.

#include <QString>

namespace vorn::finalize {

// The system's avrdude configuration, used when the production folder has
// none of its own.
inline constexpr const char* systemAvrdudeConf = "/etc/avrdude.conf";

// The folder chosen last with "Production folder...", empty when none was.
QString rememberedProductionFolder();
// Remembers `folder` for the next start; an empty one forgets the choice.
void rememberProductionFolder(const QString& folder);

// The folder used when none was chosen: "Vorn Finalizer" in the user's
// documents (else in the program's data folder).
QString defaultProductionFolder();

// The folder in force, with a trailing separator: `given` (a command line's
// --production-folder) when not empty, else the remembered one, else the
// default, which is made when it does not exist yet.
QString productionFolder(const QString& given = {});

// The configuration avrdude is given: avrdude.conf in `folder` (by its bare
// name, since avrdude runs there), else the system's when it exists, else the
// bare name again (avrdude then says what it misses).
QString avrdudeConfFor(const QString& folder,
                       const QString& systemConf = QLatin1String(systemAvrdudeConf));

}  // namespace vorn::finalize
