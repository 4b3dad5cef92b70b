#pragma once

#include <QString>

#include "app/running_flag.h"

namespace vp::ui {

// The process-wide values the application object keeps for the jobs.
struct ApplicationState {
    RunningFlag running;
    QString selectedPath;    // the source file chosen in the "Select File" dialog
    QString chosenTempPath;  // the temporary folder chosen there
};

}  // namespace vp::ui
