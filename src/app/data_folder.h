#pragma once

#include <QString>

namespace vp {

// The folder of the files the programs read at run time: the template "sample.nsf", the help
// file and the start page. An installed program finds them in share/vellumport beside its
// bin/ folder (the layout of the file-system hierarchy); a program in a build tree finds
// them beside its executable.
QString DataFolder();

// DataFolder() for a program whose executable lies in programFolder.
QString DataFolderOf(const QString& programFolder);

}  // namespace vp
