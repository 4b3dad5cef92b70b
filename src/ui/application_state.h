#pragma once

#include <QString>

#include "app/running_flag.h"

namespace vp::ui {

// The process-wide values the application object keeps for the jobs. (The chosen source
// file, selectedPath, lives with the sources the jobs share.)
struct ApplicationState {
    RunningFlag running;
    QString chosenTempPath;  // the temporary folder chosen in the "Select File" dialog
};

}  // namespace vp::ui
