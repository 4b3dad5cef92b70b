#pragma once

#include <QString>

namespace vp {

// A fresh scratch file name in folder: "Tmp" followed by up to four upper-case hexadecimal
// digits and the wanted extension (given with its dot, e.g. ".eml"). The name is reserved by
// creating "Tmp<digits>.tmp" exclusively and deleting it again, as the system's unique
// temporary names are made; a number whose name with the wanted extension already exists is
// passed over. Empty when the folder cannot hold a new file.
QString MakeTempPath(const QString& folder, const QString& extension);

}  // namespace vp
