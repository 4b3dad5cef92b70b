#include "ui/preview/quillborough_web_browser.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "preview/mht_document.h"

namespace vp {

namespace {

const QByteArray kMessageScheme = QByteArrayLiteral("vpmail");
const QByteArray kContentIdScheme = QByteArrayLiteral("cid");
constexpr qsizetype kMaxInMemoryPage = 1024 * 1024;  // 2 MB once base64-encoded into a URL

// Chromium wants more shared memory than a small container's /dev/shm holds.
bool DevShmIsSmall() {
    struct statvfs info {};
    if (statvfs("/dev/shm", &info) != 0) {
        return true;
    }
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) *
                                     static_cast<unsigned long long>(info.f_frsize);
    return bytes < 512ULL * 1024 * 1024;
}

void AppendChromiumFlag(const char* flag) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(flag)) {
        return;
    }
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool IsExternalLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("ftp");
}

bool IsOwnScheme(const QString& scheme) {
    return scheme == QLatin1String(kMessageScheme) || scheme == QLatin1String(kContentIdScheme) ||
           scheme == QLatin1String("data") || scheme == QLatin1String("qrc") ||
           scheme == QLatin1String("about");
}

}  // namespace

void PrepareWebEngineProcess() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // The engine's sandbox cannot run as root; as anyone else it stays on.
    if (geteuid() == 0) {
        AppendChromiumFlag("--no-sandbox");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (DevShmIsSmall()) {
        AppendChromiumFlag("--disable-dev-shm-usage");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QWebEngineUrlScheme message(kMessageScheme);
    message.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    message.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                     QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(message);
    QWebEngineUrlScheme contentId(kContentIdScheme);
    contentId.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    contentId.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(contentId);
}

// Refuses every request that would leave the machine. file: is allowed only for pages that
// are local files themselves (our blank page and start page), never for a message page.
// Each refusal is told to the browser (on its own thread), which keeps a log of them.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit LocalOnlyInterceptor(CQuillboroughWebBrowser* browser) : browser_(browser) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme().toLower();
        const QString firstParty = info.firstPartyUrl().scheme().toLower();
        bool allowed = IsOwnScheme(scheme);
        if (scheme == QLatin1String("file")) {
            allowed = firstParty.isEmpty() || firstParty == QLatin1String("file");
        }
        if (!allowed) {
            info.block(true);
            blocked.fetch_add(1);
            QMetaObject::invokeMethod(browser_, "NoteRefusedRequest", Qt::QueuedConnection,
                                      Q_ARG(QUrl, info.requestUrl()));
        }
    }
    std::atomic<int> blocked{0};

private:
    CQuillboroughWebBrowser* browser_;
};

// Serves the message page and its parts from the document the browser opened last.
class MessageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void SetDocument(quint64 serial, std::shared_ptr<MhtDocument> document) {
        serial_ = serial;
        document_ = std::move(document);
        localPage_.clear();
    }

    // A local HTML file served under our scheme too, so that going from a message to the blank
    // page and back never switches the engine to another site (and renderer process).
    void SetLocalPage(quint64 serial, QByteArray bytes) {
        serial_ = serial;
        document_.reset();
        localPage_ = std::move(bytes);
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.path() == QStringLiteral("/page/%1/index.html").arg(serial_)) {
            auto* buffer = new QBuffer(job);
            buffer->setData(localPage_);
            buffer->open(QIODevice::ReadOnly);
            job->reply(QByteArrayLiteral("text/html"), buffer);
            return;
        }
        if (document_ == nullptr) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        MhtDocument::Resource resource;
        if (url.scheme() == QLatin1String(kContentIdScheme)) {
            resource = document_->ByContentId(
                QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
        } else {
            // vpmail:/message/<serial>/<rest>
            const QString path = url.path();
            const QString prefix = QStringLiteral("/message/%1/").arg(serial_);
            if (!path.startsWith(prefix)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            const QString rest = path.mid(prefix.size());
            if (rest == QLatin1String("index.html")) {
                resource = {QByteArrayLiteral("text/html;charset=utf-8"), document_->PreviewHtml()};
            } else if (rest == MhtDocument::FullPagePath()) {
                resource = {QByteArrayLiteral("text/html;charset=utf-8"), document_->Html()};
            } else if (rest.startsWith(QLatin1String("part/"))) {
                bool ok = false;
                const int index = rest.mid(5).toInt(&ok);
                if (ok) {
                    resource = document_->ByIndex(index);
                }
            } else {
                resource = document_->ByLocation(rest);
            }
        }
        if (resource.mimeType.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(resource.data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(resource.mimeType, buffer);
    }

private:
    quint64 serial_ = 0;
    std::shared_ptr<MhtDocument> document_;
    QByteArray localPage_;
};

// A page that never leaves what it shows: only our own loads navigate it; a clicked link
// goes to the desktop's browser.
class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

    std::function<void(const QUrl&)> linkOpener;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (catchOnly_) {
            if (IsExternalLink(url) && linkOpener) {
                linkOpener(url);
            }
            return false;
        }
        if (type == NavigationTypeTyped || type == NavigationTypeReload) {
            return true;
        }
        if (!isMainFrame) {
            return IsOwnScheme(url.scheme().toLower());
        }
        if (type == NavigationTypeLinkClicked) {
            if (url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment)) {
                return true;  // a jump inside the page
            }
            if (url.scheme() == QLatin1String(kMessageScheme) &&
                url == this->url().resolved(QUrl(MhtDocument::FullPagePath()))) {
                return true;  // the whole of a long message the page showed the beginning of
            }
            if (IsExternalLink(url) && linkOpener) {
                linkOpener(url);
            }
        }
        return false;
    }

    // A link with a target opens no second window either; its address goes to the desktop.
    QWebEnginePage* createWindow(WebWindowType) override {
        auto* catcher = new BrowserPage(profile(), this);
        catcher->linkOpener = [this, catcher](const QUrl& url) {
            if (linkOpener) {
                linkOpener(url);
            }
            catcher->deleteLater();
        };
        catcher->catchOnly_ = true;
        return catcher;
    }

public:
    bool catchOnly_ = false;
};

CQuillboroughWebBrowser::CQuillboroughWebBrowser(QWidget* parent) : QWidget(parent) {
    PrepareWebEngineProcess();
    profile_ = new QWebEngineProfile(this);  // off the record: nothing kept on disk
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    interceptor_ = std::make_unique<LocalOnlyInterceptor>(this);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    schemeHandler_ = new MessageSchemeHandler(this);
    profile_->installUrlSchemeHandler(kMessageScheme, schemeHandler_);
    profile_->installUrlSchemeHandler(kContentIdScheme, schemeHandler_);

    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    page_ = new BrowserPage(profile_, this);
    page_->linkOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // A page can bring the engine's renderer down (some pages crash it when they are left);
    // the page the user asked for then never shows. It is loaded once more in a new renderer,
    // and the load the crash ended is not reported: the page's own load is.
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus && !reloadedAfterCrash_ &&
                    !currentUrl_.isEmpty()) {
                    reloadedAfterCrash_ = true;
                    crashedLoadPending_ = true;
                    page_->load(currentUrl_);
                }
            });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok && crashedLoadPending_) {
            crashedLoadPending_ = false;
            return;
        }
        crashedLoadPending_ = false;
        Q_EMIT PageLoaded(ok);
    });
}

CQuillboroughWebBrowser::~CQuillboroughWebBrowser() {
    // The page must go before its profile.
    view_->setPage(nullptr);
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

void CQuillboroughWebBrowser::SetLinkOpener(std::function<void(const QUrl&)> opener) {
    page_->linkOpener = std::move(opener);
}

int CQuillboroughWebBrowser::BlockedRequestCount() const {
    return interceptor_->blocked.load();
}

void CQuillboroughWebBrowser::NoteRefusedRequest(const QUrl& url) {
    refusedRequests_.append(url);
    Q_EMIT RequestRefused(url);
}

void CQuillboroughWebBrowser::Navigate(const QString& pathOrUrl) {
    reloadedAfterCrash_ = false;
    const QUrl asUrl(pathOrUrl, QUrl::StrictMode);
    const bool isUrl =
        asUrl.isValid() && asUrl.scheme().size() > 1 && !pathOrUrl.startsWith(QLatin1Char('/'));
    if (isUrl && asUrl.scheme() != QLatin1String("file")) {
        currentUrl_ = asUrl;
        currentPath_.clear();
        page_->triggerAction(QWebEnginePage::Stop);
        page_->load(currentUrl_);
        return;
    }
    const QString path = isUrl ? asUrl.toLocalFile() : pathOrUrl;
    currentPath_ = path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    ++messageSerial_;
    QByteArray bytes;
    QString mimeType = QStringLiteral("text/html");
    if (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml")) {
        std::shared_ptr<MhtDocument> document = MhtDocument::Load(path);
        bytes = document->PreviewHtml();
        mimeType = QStringLiteral("text/html;charset=utf-8");
        schemeHandler_->SetDocument(messageSerial_, std::move(document));
        currentUrl_ = QUrl(QStringLiteral("vpmail:/message/%1/index.html").arg(messageSerial_));
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        }
        schemeHandler_->SetLocalPage(messageSerial_, bytes);
        currentUrl_ = QUrl(QStringLiteral("vpmail:/page/%1/index.html").arg(messageSerial_));
    }
    // The page shown so far is stopped first. A page still alive while the next one is on its
    // way can start a navigation of its own (a refresh it asked for, due once its refused loads
    // have ended); the engine then reports our load failed before it is even shown, and never
    // reports it finished. Stopping cancels what the old page has pending, so only our load is
    // under way.
    page_->triggerAction(QWebEnginePage::Stop);
    // The engine answers a page handed over in memory at once, where a request to our scheme
    // handler costs it a few hundred milliseconds; only pages too large to hand over (the
    // engine takes up to 2 MB) are requested. Either way the page's address is our scheme's,
    // so its pictures come from the same message.
    if (bytes.size() < kMaxInMemoryPage) {
        page_->setContent(bytes, mimeType, currentUrl_);
    } else {
        page_->load(currentUrl_);
    }
}

}  // namespace vp
