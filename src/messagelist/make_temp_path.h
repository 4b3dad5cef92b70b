#pragma once

#include <QString>

namespace vp {

// A fresh scratch file name in folder: "Tmp" followed by up to four upper-case hexadecimal
// digits and the wanted extension (given with its dot, e.g. ".eml"), as the system's unique
// temporary names are made. A number is taken only when neither "Tmp<digits>.tmp" nor the
// name with the wanted extension exists; the caller creates the file exclusively (O_EXCL), so
// a name taken meanwhile fails the creation instead of being shared, and so does a folder
// that is missing or cannot take a new file. Empty when every number is taken.
QString MakeTempPath(const QString& folder, const QString& extension);

// Creates a new scratch file in folder, named as MakeTempPath names them, exclusively (never
// through a link, mode 0600), passing over names that exist. Returns its open descriptor
// (read and write) and sets path; -1 when the folder cannot take a new file.
int CreateScratchFile(const QString& folder, const QString& extension, QString& path);

}  // namespace vp
