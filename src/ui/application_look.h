#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace vp::ui {

// The application-look commands 210 to 218 and their stored choice. Whatever look is chosen,
// the program keeps one visual style; the id only moves the radio mark and is remembered.
constexpr int kFirstLookId = 210;
constexpr int kLastLookId = 218;
constexpr int kDefaultLookId = 215;

// The command's menu text ("&Blue Style" for 215); empty for an id outside 210..218.
QString ApplicationLookName(int id);

// The per-user settings of the program: key "QuillboroughVellumportv2.0", profile
// "Quillborough Vellumport v2.0" (on Linux a file under $XDG_CONFIG_HOME).
std::unique_ptr<QSettings> ApplicationSettings();

// The stored "ApplicationLook" entry of section "BCGWorkspace"; 215 when none (or an id
// outside the range) is stored.
int ReadApplicationLook();
void WriteApplicationLook(int id);

// The process-wide id of the last chosen look, read when the frame is constructed.
int& ApplicationLook();

// Installs the program's one visual style on the application (the same for every id).
void InstallVisualStyle();

}  // namespace vp::ui
