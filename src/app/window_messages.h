#pragma once

namespace vp {

// The messages through which workers and controls report to the main frame. The values are
// the frame's message numbers (WM_USER = 0x400 plus an offset) and stay fixed.
enum WindowMessage : int {
    WM_USER_BASE = 0x0400,
    WM_DISPLAY_ITEMS = WM_USER_BASE + 150,          // 1174: list a folder item
    WM_FOLDER_NOTIFY = WM_USER_BASE + 151,          // 1175: right click on the tree; unanswered
    WM_PROGRESS_RANGE = WM_USER_BASE + 155,         // 1179: wParam lower, lParam upper
    WM_PROGRESS_POS = WM_USER_BASE + 156,           // 1180: wParam position (> 0 only)
    WM_PREVIEW_ITEM = WM_USER_BASE + 165,           // 1189: wParam list index
    WM_SHOW_OUTPUT_TAB = WM_USER_BASE + 179,        // 1203: wParam tab index
    WM_SET_STATUS_TEXT = WM_USER_BASE + 181,        // 1205: show statusText
    WM_UPDATE_PREVIEW_HEADER = WM_USER_BASE + 182,  // 1206: load previewPagePath
    WM_APPEND_LOG = WM_USER_BASE + 183,             // 1207: append pendingLogLine
};

// The commands of the ribbon, by their command ids.
enum CommandId : int {
    ID_OPEN_SOURCE = 313,
    ID_STOP = 314,
    ID_SAVE_OUTPUT = 315,
    ID_SAVE_LOG = 317,
    ID_HELP = 322,
    ID_ABOUT = 323,
    ID_OPEN_FOLDER = 324,
    ID_EXPORT_HTML = 343,
    ID_EXPORT_DXL = 344,
};

}  // namespace vp
