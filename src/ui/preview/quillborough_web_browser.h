#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QWebEngineView;
class QWebEngineProfile;

namespace vp {

class MhtDocument;
class BrowserPage;
class MessageSchemeHandler;
class LocalOnlyInterceptor;

// Switches the web engine's sandbox off when running as root (it refuses to start otherwise)
// and keeps it from using a small /dev/shm; registers the schemes the message pages use.
// Call once at the top of main(), before the QApplication is made.
void PrepareWebEngineProcess();

// The preview's browser: shows a local HTML file, or a message page (".mht") the way a mail
// client shows that message.
//
// Mail is hostile, so: no script runs, nothing is fetched from the network (every request to
// a scheme other than our own, file: for local pages, data: and qrc: is refused), there is no
// context menu, and a click on a link never navigates the pane; it opens the link in the
// desktop's browser instead.
class CQuillboroughWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit CQuillboroughWebBrowser(QWidget* parent = nullptr);
    ~CQuillboroughWebBrowser() override;

    // Shows a local file by path or a URL. A path ending in ".mht" or ".mhtml" is opened as a
    // message; anything else is loaded as it is.
    void Navigate(const QString& pathOrUrl);

    QWebEngineView* View() const { return view_; }

    // Requests the engine asked for and was refused (remote loads).
    int BlockedRequestCount() const;
    // The log of those refusals, oldest first (RequestRefused tells each as it comes).
    const QList<QUrl>& RefusedRequests() const { return refusedRequests_; }

    // Opens a clicked link outside the pane; QDesktopServices::openUrl by default.
    void SetLinkOpener(std::function<void(const QUrl&)> opener);

    // The address of the page that is (or is being) shown.
    QUrl CurrentUrl() const { return currentUrl_; }
    // The local file Navigate was last given (empty for a URL).
    QString CurrentPath() const { return currentPath_; }

signals:
    // The engine finished loading the page Navigate asked for.
    void PageLoaded(bool ok);
    // The engine asked for url and was refused.
    void RequestRefused(const QUrl& url);

private:
    Q_INVOKABLE void NoteRefusedRequest(const QUrl& url);

    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<LocalOnlyInterceptor> interceptor_;
    MessageSchemeHandler* schemeHandler_ = nullptr;
    BrowserPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QUrl currentUrl_;
    QString currentPath_;
    QList<QUrl> refusedRequests_;
    quint64 messageSerial_ = 0;
    bool reloadedAfterCrash_ = false;
    bool crashedLoadPending_ = false;
};

}  // namespace vp
