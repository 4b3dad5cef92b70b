#pragma once

#include <QString>
#include <QUrl>

namespace vp {

// Which save dialog a command shows.
enum class SaveFileKind {
    HtmlReport,  // ".HTML Files (*.html)", default extension "HTML", overwrite prompt
    LogText,     // "Text Files (*.TXT)", default extension "txt", overwrite prompt
    DxlFile,     // "DXL Files (*.dxl)", default extension "dxl"
};

// The desktop around the commands: the shell's "open", the file-save dialog, the wait cursor
// and the end of the event loop. The window supplies the real ones, tests their own.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void OpenUrl(const QUrl& url) = 0;
    // The chosen path, or empty when the dialog was cancelled.
    virtual QString ChooseSaveFile(SaveFileKind kind) = 0;
    // An existing Notes database to read, or empty when the dialog was cancelled.
    virtual QString ChooseDatabaseFile() { return QString(); }
    virtual void SetWaitCursor(bool on) = 0;
    virtual void Quit(int exitCode) = 0;
};

}  // namespace vp
