/*
 * Loads real message files and HTML files into the preview browser widget and checks, through the
 * web engine itself, what the page shows, which pictures load, whether any script ran and whether
 * anything was fetched. Each test writes bytes into a temporary directory, calls Navigate and
 * waits for PageLoaded, whose first argument tells whether the load succeeded. Only then does it
 * read the page, as plain text or through a probe script run in the application world. Reach over
 * the network is measured with a loopback TCP listener that counts connections, and Barrier makes
 * that count final before it is compared. Link clicks are caught through SetLinkOpener, and the
 * browser's list of refused requests is read back for each page.
 */
#include "ui/preview/quillborough_web_browser.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "preview/mht_document.h"

namespace vp {
namespace {

// A small red 4x3 PNG encoded in memory, used as the picture parts the page must load.
QByteArray PngBytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Message files use CRLF line ends; this turns the readable \n literals into them. It is applied
// before base64 or raw parts are appended, since those add their own \r\n, which a second pass
// would turn into \r\r\n.
QByteArray Crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

QString WaitForText(CQuillboroughWebBrowser& browser) {
    QString text;
    bool done = false;
    // toPlainText answers asynchronously, so the result arrives in the callback, and qWaitFor runs
    // the event loop for up to 10 s until it has come.
    browser.View()->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return text;
}

QVariant RunProbe(CQuillboroughWebBrowser& browser, const QString& script) {
    QVariant result;
    bool done = false;
    // The probe runs in our own world; the page's world has script switched off.
    browser.View()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                          [&](const QVariant& v) {
                                              result = v;
                                              done = true;
                                          });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    return result;
}

// Every loaded picture of the page has its pixels (a broken picture has naturalWidth 0).
bool PicturesLoaded(CQuillboroughWebBrowser& browser, int expected) {
    // Counts pictures that have finished and have pixels.
    const QString script = QStringLiteral(
        "(function(){var n=0;for(const i of "
        "document.images){if(i.complete&&i.naturalWidth>0)n++;}return n;})()");
    // The probe is rerun on each poll until the count is exactly as expected, for up to 5 s. With
    // expected 0 the first poll already matches, so it only checks that no picture has pixels at
    // that moment.
    return QTest::qWaitFor([&] { return RunProbe(browser, script).toInt() == expected; }, 5000);
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A fixed size and a shown widget give the page a real layout, which the link test needs
        // to click by coordinates.
        browser.resize(800, 600);
        browser.show();
    }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    bool Show(const QString& path) {
        // The spy is created before Navigate so that an emission during the call is not missed.
        QSignalSpy loaded(&browser, &CQuillboroughWebBrowser::PageLoaded);
        browser.Navigate(path);
        // False on a 15 s timeout or when the signal reports a failed load.
        return loaded.wait(15000) && loaded.first().first().toBool();
    }

    QTemporaryDir dir;
    CQuillboroughWebBrowser browser;
};

struct MessageKind {
    const char* name;
    QByteArray bytes;
    QStringList shown;     // texts the page must show
    QStringList notShown;  // texts it must not show
    int pictures = 0;      // pictures that must load
};

TEST_F(BrowserTest, ShowsTheBodyOfEveryKindOfMessage) {
    const QByteArray png = PngBytes();
    const QByteArray png64 = png.toBase64();
    // 57 bytes encode to 76 base64 characters, so each line is 78 bytes with its CRLF.
    const QByteArray line = QByteArray(57, 'x').toBase64() + "\r\n";
    QByteArray big;
    // 20*1024*1024/57 + 1 = 367922 lines, which decode to 367922 * 57 = 20971554 bytes, just over
    // 20 MiB. reserve avoids regrowing the buffer on each append.
    big.reserve(line.size() * (20 * 1024 * 1024 / 57 + 1));
    for (int i = 0; i < 20 * 1024 * 1024 / 57 + 1; ++i) {
        big += line;
    }
    // Bytes above 0x7F, so this text reads right only when decoded as the expected single-byte
    // charset. The third case declares no charset and must still show the same text.
    const QByteArray latin1Body =
        QByteArray("Gr") + char(0xFC) + QByteArray("\xDF") + "e aus K" + char(0xF6) + "ln";

    // The texts in shown must appear in the page's plain text and those in notShown must not. For
    // example, the plain-text case must show "<b>" literally, while the quoted-printable HTML case
    // must render it as markup.
    const std::vector<MessageKind> kinds = {
        {"7bit plain text",
         Crlf("From: a@example.com\nSubject: s\nContent-Type: text/plain; charset=us-ascii\n"
              "Content-Transfer-Encoding: 7bit\n\nline one\nline two\n<b>not markup</b>\n"),
         {QStringLiteral("line one\nline two\n<b>not markup</b>")},
         {}},
        {"8bit latin-1 plain text",
         Crlf("From: a@example.com\nContent-Type: text/plain; charset=iso-8859-1\n"
              "Content-Transfer-Encoding: 8bit\n\nfirst\n") +
             latin1Body + "\r\n",
         {QStringLiteral("first\nGr\u00FC\u00DFe aus K\u00F6ln")},
         {}},
        {"8bit text without charset",
         Crlf("From: a@example.com\nContent-Transfer-Encoding: 8bit\n\n") + latin1Body + "\r\n",
         {QStringLiteral("Gr\u00FC\u00DFe aus K\u00F6ln")},
         {}},
        {"quoted-printable HTML",
         Crlf("From: a@example.com\nContent-Type: text/html; charset=utf-8\n"
              "Content-Transfer-Encoding: quoted-printable\n\n"
              "<html><body><p>Caf=C3=A9 <b>au lait</b></p><p>second=\n "
              "paragraph</p></body></html>\n"),
         {QStringLiteral("Caf\u00E9 au lait"), QStringLiteral("second paragraph")},
         {QStringLiteral("<b>")}},
        {"base64 HTML",
         Crlf("From: a@example.com\nContent-Type: text/html; charset=windows-1252\n"
              "Content-Transfer-Encoding: base64\n\n") +
             (QByteArray("<div>Price: 5 ") + char(0x80) + " only</div>").toBase64() + "\r\n",
         {QStringLiteral("Price: 5 \u20AC only")},
         {}},
        {"LF-only plain text",
         QByteArray("From: a@example.com\nSubject: lf\n\nalpha\nbeta\n\ngamma\n"),
         {QStringLiteral("alpha\nbeta\n\ngamma")},
         {}},
        {"mbox separator line before the headers",
         QByteArray("From a@example.com Mon Jan  1 00:00:00 2024\nFrom: a@example.com\nSubject: "
                    "x\n\nbody after separator\n"),
         {QStringLiteral("body after separator")},
         {QStringLiteral("Mon Jan")}},
        {"alternative prefers HTML",
         Crlf("From: a@example.com\nMIME-Version: 1.0\nContent-Type: multipart/alternative; "
              "boundary=\"b1\"\n\n"
              "--b1\nContent-Type: text/plain\n\nPLAIN VERSION\n--b1\nContent-Type: text/html\n\n"
              "<p>HTML VERSION</p>\n--b1--\n"),
         {QStringLiteral("HTML VERSION")},
         {QStringLiteral("PLAIN VERSION")}},
        {"related with a cid picture",
         Crlf("From: a@example.com\nMIME-Version: 1.0\nContent-Type: multipart/related; "
              "boundary=\"r1\"\n\n"
              "--r1\nContent-Type: text/html\n\n<p>Picture below</p><img "
              "src=\"cid:pic1@example.com\">\n"
              "--r1\nContent-Type: image/png\nContent-ID: "
              "<pic1@example.com>\nContent-Transfer-Encoding: base64\n\n") +
             png64 + "\r\n--r1--\r\n",
         {QStringLiteral("Picture below")},
         {},
         1},
        {"image only",
         Crlf(
             "From: a@example.com\nMIME-Version: 1.0\nContent-Type: image/png; name=\"photo.png\"\n"
             "Content-Transfer-Encoding: base64\n\n") +
             png64 + "\r\n",
         {QStringLiteral("image/png"), QStringLiteral("photo.png")},
         {},
         1},
        {"no Content-Type",
         Crlf("From: a@example.com\nSubject: bare\n\nbare body text\n"),
         {QStringLiteral("bare body text")},
         {}},
        {"20 MB attachment",
         Crlf("From: a@example.com\nMIME-Version: 1.0\nContent-Type: multipart/mixed; "
              "boundary=\"m1\"\n\n"
              "--m1\nContent-Type: text/plain\n\nsmall body\n--m1\nContent-Type: "
              "application/octet-stream\n"
              "Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: "
              "base64\n\n") +
             big + "\r\n--m1--\r\n",
         {QStringLiteral("small body")},
         {}},
    };

    for (const MessageKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path =
            Write(QStringLiteral("Tmp%1.mht").arg(&kind - kinds.data()), kind.bytes);
        ASSERT_TRUE(Show(path));
        const QString text = WaitForText(browser);
        for (const QString& expected : kind.shown) {
            // The first 400 characters of the page are printed on failure.
            EXPECT_TRUE(text.contains(expected)) << text.left(400).toStdString();
        }
        for (const QString& unexpected : kind.notShown) {
            EXPECT_FALSE(text.contains(unexpected)) << text.left(400).toStdString();
        }
        if (kind.pictures > 0) {
            EXPECT_TRUE(PicturesLoaded(browser, kind.pictures));
        }
    }
}

// A listener on 127.0.0.1 for the test's own lifetime that counts the connections made to it
// and closes each at once. Barrier() connects once itself and waits until the listener took
// that connection: connections are taken in the order they arrive, so by then every one the
// engine made before has been counted.
class LoopbackListener {
public:
    LoopbackListener() {
        // Listens on a free port chosen by the system; the test asserts on listening_ before using
        // the port.
        listening_ = server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Drains every pending connection in one signal, since several may be queued by then.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The probe's own connection is told apart by its local port, so it ends the
                // barrier and is not counted.
                if (socket->peerPort() == probePort_) {
                    probeSeen_ = true;
                } else {
                    ++connections_;
                }
                // Closed at once without reading, so any request sent over it gets no answer.
                socket->abort();
                socket->deleteLater();
            }
        });
    }

    bool Listening() const { return listening_; }
    // No trailing slash; pages append paths such as "/s.css".
    QByteArray Base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
    int Connections() const { return connections_; }

    bool Barrier() {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server_.serverPort());
        if (!probe.waitForConnected(10000)) {
            return false;
        }
        probePort_ = probe.localPort();
        // probePort_ is only known once connected; probeSeen_ is cleared so that only this probe's
        // arrival ends the wait.
        probeSeen_ = false;
        const bool seen = QTest::qWaitFor([this] { return probeSeen_; }, 10000);
        // Reset so that later connections, whose port is never 0, are counted normally.
        probePort_ = 0;
        return seen;
    }

private:
    QTcpServer server_;
    bool listening_ = false;
    int connections_ = 0;
    quint16 probePort_ = 0;
    bool probeSeen_ = false;
};

TEST_F(BrowserTest, RunsNoScriptAndFetchesNothingRemote) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    const QByteArray remote = listener.Base();
    const QString path = Write(
        QStringLiteral("hostile.mht"),
        Crlf("From: a@example.com\nContent-Type: text/html\n\n<html><head><title>quiet</title>"
             "<link rel=\"stylesheet\" href=\"" +
             remote +
             "/s.css\"></head>"
             "<body onload=\"document.title='onload ran'\"><p>hostile body</p>"
             "<script>document.title='script ran';</script>"
             "<img src=\"" +
             remote +
             "/pixel.png\"><img src=\"file:///etc/hostname\">"
             "<iframe src=\"" +
             remote + "/frame\"></iframe></body></html>\n"));
    ASSERT_TRUE(Show(path));
    EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("hostile body")));
    // Both the onload handler and the inline script would retitle the page, so the original title
    // means neither ran.
    EXPECT_EQ(browser.View()->page()->title(), QStringLiteral("quiet"));
    // Neither the loopback picture nor the file: picture may have pixels.
    EXPECT_TRUE(PicturesLoaded(browser, 0));
    // The page has loaded: whatever it fetched was asked for by now.
    ASSERT_TRUE(listener.Barrier());
    // Stylesheet, picture and frame all point at the listener, so any fetch would show here.
    EXPECT_EQ(listener.Connections(), 0);
}

struct HostilePage {
    const char* name;
    QByteArray body;  // {R} stands for where the page reaches: the listener, a closed port, file:
    // Also shown unfiltered, to the engine's own walls. Not the pages past what the engine can
    // render at all (the filter and the clipped first page are what keep those in bounds).
    bool asPageToo = true;
};

// Every kind of remote or active content a mail page can hold, each pointing at {R}. Each page
// also carries script that would retitle it, so a title other than "quiet" means script ran.
std::vector<HostilePage> HostilePages() {
    // Each {R} is replaced by a target's base, so a path such as "{R}/p.png" becomes base +
    // "/p.png".
    return {
        {"pictures",
         "<img src=\"{R}/p.png\"><img srcset=\"{R}/s.png 2x\"><picture><source "
         "srcset=\"{R}/c.png\"><img src=\"{R}/d.png\"></picture><input type=image "
         "src=\"{R}/i.png\"><table background=\"{R}/bg.png\"><tr><td>t</td></tr></table>"},
        {"style sheets",
         "<style>@import url({R}/s.css);@font-face{font-family:x;src:url({R}/f.woff)}"
         "body{font-family:x;background-image:url({R}/p.png)}</style>"
         "<p style=\"background-image:url('{R}/p.png')\">styled</p>"},
        {"links",
         "<link rel=stylesheet href=\"{R}/s.css\"><link rel=preload as=image href=\"{R}/p.png\">"
         "<link rel=prefetch href=\"{R}/n.html\"><link rel=dns-prefetch href=\"{R}/\">"
         "<link rel=preconnect href=\"{R}/\">"},
        {"refresh", "<meta http-equiv=\"refresh\" content=\"0;url={R}/refresh\">"},
        {"base", "<base href=\"{R}/\"><img src=\"p.png\"><link rel=stylesheet href=\"s.css\">"},
        {"frames, plug-ins and media",
         "<iframe src=\"{R}/f.html\"></iframe><iframe srcdoc=\"<script>parent.document.title="
         "'ran'</script>\"></iframe><object data=\"{R}/o.html\"></object><embed "
         "src=\"{R}/e.html\"><video src=\"{R}/v.mp4\" poster=\"{R}/p.png\" autoplay></video>"
         "<audio src=\"{R}/a.mp3\" autoplay></audio><video><source src=\"{R}/s.mp4\"><track "
         "src=\"{R}/t.vtt\" default></video><frameset><frame src=\"{R}/f.html\"></frameset>"},
        {"SVG",
         "<svg width=\"10\" height=\"10\"><script>document.title='ran'</script><image "
         "href=\"{R}/p.png\" width=\"5\" height=\"5\"/><use href=\"{R}/u.svg#a\"/><rect "
         "fill=\"url({R}/f.svg#g)\" width=\"5\" height=\"5\"/></svg>"},
        {"form",
         "<form action=\"{R}/post\" method=post><input name=q autofocus "
         "onfocus=\"document.title='ran'\"><button formaction=\"{R}/x\">go</button></form>"},
        {"script links",
         "<a href=\"javascript:document.title='ran'\">js</a> <a href=\"data:text/html,<script>"
         "document.title='ran'</script>\">data</a> <a href=\"{R}/l.html\">loopback</a>"},
        {"deeply nested tables",
         QByteArray("<table><tr><td>").repeated(3000) + "<img src=\"{R}/deep.png\">deep" +
             QByteArray("</td></tr></table>").repeated(3000),
         false},
    };
}

// A hostile page must load nothing from where it points, run nothing, open nothing by itself,
// and leave the pane to the next message at once. As a message the page filter meets it first
// (nothing even asks the engine for an address outside); as a local page only the engine's
// own walls do: the interceptor, the navigation rules, script off, the stop before the next.
TEST_F(BrowserTest, HostilePagesLoadNothingRunNothingAndLetTheNextPageShow) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    QByteArray closed;
    {
        // Once this server is destroyed at the end of the scope, its port has no listener, so a
        // request there is refused at the socket.
        QTcpServer once;  // a port that nothing listens on once it is closed again
        ASSERT_TRUE(once.listen(QHostAddress::LocalHost));
        closed = "http://127.0.0.1:" + QByteArray::number(once.serverPort());
    }
    // Files the pages point at: a style sheet that would colour the page, a picture that would
    // load.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Real files behind the file: target. A page that reached them would show the blue picture's
    // pixels or the stylesheet's rgb(1, 2, 3) background, which the checks below look for.
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("p.png"))));
    Write(QStringLiteral("s.css"), "body{background-color:rgb(1, 2, 3)}");
    // The directory's file: URL without a trailing slash, so "{R}/p.png" points at the picture
    // just written.
    const QByteArray local = QUrl::fromLocalFile(dir.path()).toEncoded();

    QList<QUrl> opened;
    // No hostile page may open a link by itself, so this list must stay empty.
    browser.SetLinkOpener([&](const QUrl& url) { opened.append(url); });
    const QString next = Write(
        QStringLiteral("next.mht"),
        Crlf("From: a@example.com\nContent-Type: text/plain\n\nthe next message\n"));

    struct Target {
        const char* name;
        QByteArray base;
    };
    const Target targets[] = {{"listener", listener.Base()}, {"closed port", closed},
                              {"file", local}};
    std::vector<HostilePage> pages = HostilePages();
    QByteArray huge = "<img src=\"data:image/png;base64,";
    // 50 MiB of base64 in one data: URL. At over 1 MiB it runs only against the listener, and only
    // as a message, since asPageToo is false.
    huge += QByteArray(50 * 1024 * 1024, 'A');
    huge += "\">";
    pages.push_back({"50 MB data: URL", huge, false});

    int shown = 0;
    for (const HostilePage& page : pages) {
        for (const bool asMessage : {true, false}) {
            for (const Target& target : targets) {
                // The engine's own walls are tried against the listener, and so is the large
                // page (it points nowhere).
                if ((!asMessage && !page.asPageToo) ||
                    ((!asMessage || page.body.size() > 1024 * 1024) && &target != &targets[0])) {
                    continue;
                }
                SCOPED_TRACE(std::string(page.name) + (asMessage ? " as a message, " : " as a page, ") +
                             target.name);
                QByteArray html = "<html><head><title>quiet</title>"
                                  "<script>document.title='ran'</script></head>"
                                  "<body onload=\"document.title='ran'\"><p>hostile body</p>" +
                                  page.body + "</body></html>";
                html.replace("{R}", target.base);
                // Taken before this page, so that only the requests refused while showing it are
                // checked below.
                const int refusedBefore = static_cast<int>(browser.RefusedRequests().size());
                const QString path =
                    asMessage
                        ? Write(QStringLiteral("hostile%1.mht").arg(++shown),
                                Crlf("From: a@example.com\nContent-Type: text/html\n\n") + html)
                        : Write(QStringLiteral("hostile%1.html").arg(++shown), html);
                ASSERT_TRUE(Show(path));
                EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("hostile body")));
                EXPECT_EQ(RunProbe(browser, QStringLiteral("document.title")).toString(),
                          QStringLiteral("quiet"));
                // Unlike PicturesLoaded, this counts any picture with pixels, finished or not.
                EXPECT_EQ(RunProbe(browser, QStringLiteral(
                                                "(function(){var n=0;for(const i of document.images)"
                                                "{if(i.naturalWidth>0)n++;}return n;})()"))
                              .toInt(),
                          0);
                EXPECT_NE(RunProbe(browser, QStringLiteral("getComputedStyle(document.body)"
                                                           ".backgroundColor"))
                              .toString(),
                          QStringLiteral("rgb(1, 2, 3)"));

                // The next message shows, whatever the hostile page left pending. A stalled
                // pane misses this generous limit by far (it used to take some 20 s).
                QSignalSpy loaded(&browser, &CQuillboroughWebBrowser::PageLoaded);
                browser.Navigate(next);
                ASSERT_TRUE(loaded.wait(10000));
                EXPECT_TRUE(loaded.first().first().toBool());
                EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("the next message")));

                // Taken after the next page has shown, so connections the hostile page set going
                // in the meantime are counted too.
                ASSERT_TRUE(listener.Barrier());
                EXPECT_EQ(listener.Connections(), 0);
                EXPECT_TRUE(opened.isEmpty());
                if (asMessage) {
                    // The filter left nothing for the interceptor to refuse.
                    const QList<QUrl> refused = browser.RefusedRequests().mid(refusedBefore);
                    for (const QUrl& url : refused) {
                        EXPECT_FALSE(url.toEncoded().startsWith(target.base)) << url.toString().toStdString();
                    }
                }
            }
        }
    }
}

TEST_F(BrowserTest, ThePageComesBackWhenTheRendererGoesDown) {
    ASSERT_TRUE(Show(Write(QStringLiteral("shown.mht"),
                           Crlf("From: a@example.com\nContent-Type: text/plain\n\nstill here\n"))));
    // The engine's renderer process; the test kills it outright to make the pane lose it.
    const qint64 renderer = browser.View()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    QSignalSpy loaded(&browser, &CQuillboroughWebBrowser::PageLoaded);
    ASSERT_EQ(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // A fresh PageLoaded with success, from a new renderer with the same text, means the browser
    // reloaded the page by itself.
    ASSERT_TRUE(loaded.wait(15000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_NE(browser.View()->page()->renderProcessPid(), renderer);
    EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("still here")));
}

TEST_F(BrowserTest, ALinkOpensOutsideAndThePageStays) {
    // The links lead to a listener on this machine: a link the pane followed itself would
    // connect to it.
    LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    const QByteArray base = listener.Base();
    QList<QUrl> opened;
    browser.SetLinkOpener([&](const QUrl& url) { opened.append(url); });
    // A plain link, and one that asks for a new window: neither navigates nor opens a window.
    // A last plain link, clicked after them, marks the end of what they set going.
    const QString path = Write(
        QStringLiteral("link.mht"),
        Crlf("From: a@example.com\nContent-Type: text/html\n\n<p><a id=\"l\" href=\"" + base +
             "/offer\">offer</a><a id=\"b\" target=\"_blank\" href=\"" + base +
             "/new\">new</a><a id=\"e\" href=\"" + base + "/last\">last</a></p>\n"));
    ASSERT_TRUE(Show(path));
    const QUrl shown = browser.View()->page()->url();
    // Counts any change of the page's address from here on; following a link would change it.
    QSignalSpy navigations(browser.View()->page(), &QWebEnginePage::urlChanged);
    // A click from a script, which must reach the link opener and nothing else.
    RunProbe(browser, QStringLiteral("document.getElementById('l').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 5000));
    // A new window needs a user's click: the mouse, on the link's centre.
    const QVariantList centre =
        RunProbe(
            browser,
            QStringLiteral("(function(){const r=document.getElementById('b')"
                           ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()"))
            .toList();
    ASSERT_EQ(centre.size(), 2);
    const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    // The view's focus proxy is the widget that takes the page's input, so the click is sent there
    // at the link's page coordinates.
    QWidget* surface = browser.View()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 5000));
    // Clicked last, so that once it has been reported, anything the first two set going has
    // happened too; >= 3 lets an extra open show up in the comparison below.
    RunProbe(browser, QStringLiteral("document.getElementById('e').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() >= 3; }, 5000));
    const auto link = [&base](const char* where) { return QUrl::fromEncoded(base + where); };
    EXPECT_EQ(opened, QList<QUrl>({link("/offer"), link("/new"), link("/last")}));
    ASSERT_TRUE(listener.Barrier());
    EXPECT_EQ(listener.Connections(), 0);
    EXPECT_EQ(navigations.count(), 0);
    EXPECT_EQ(browser.View()->page()->url(), shown);
    EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("offer")));
    // The pane offers no context menu.
    EXPECT_EQ(browser.View()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(BrowserTest, ALongMessageShowsItsBeginningAndTheWholeOnRequest) {
    QByteArray body;
    for (int i = 1; i <= 12000; ++i) {
        body += "log line " + QByteArray::number(i) + " of a very long report\n";
    }
    // The body must exceed the clip limit, so the first page is cut.
    ASSERT_GT(body.size(), MhtDocument::kPreviewClipChars);
    ASSERT_TRUE(Show(Write(QStringLiteral("long.mht"),
                           Crlf("From: a@example.com\nContent-Type: text/plain\n\n" + body))));
    const QString beginning = WaitForText(browser);
    EXPECT_TRUE(
        beginning.contains(QStringLiteral("Only the beginning of this long message is shown")));
    EXPECT_TRUE(beginning.contains(QStringLiteral("log line 1 of a very long report")));
    // The last line must not be on the clipped first page.
    EXPECT_FALSE(beginning.contains(QStringLiteral("log line 12000 ")));

    QSignalSpy loaded(&browser, &CQuillboroughWebBrowser::PageLoaded);
    // The first link on the clipped page asks for the whole message, which loads as a new page.
    RunProbe(browser, QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(loaded.wait(15000));
    EXPECT_TRUE(loaded.first().first().toBool());
    const QString whole = WaitForText(browser);
    EXPECT_TRUE(whole.contains(QStringLiteral("log line 12000 of a very long report")));
    EXPECT_FALSE(whole.contains(QStringLiteral("Only the beginning")));
}

TEST_F(BrowserTest, ShowsALocalHtmlFile) {
    // The bytes FF FE mark UTF-16 little-endian, and the page's 16-bit units follow. With no
    // charset declared, the engine has only this mark to go by.
    QByteArray page("\xFF\xFE", 2);
    const QString html = QStringLiteral("<html><body><p>local page \u00E9</p></body></html>");
    page.append(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
    ASSERT_TRUE(Show(Write(QStringLiteral("page.html"), page)));
    EXPECT_TRUE(WaitForText(browser).contains(QStringLiteral("local page \u00E9")));
}

}  // namespace
}  // namespace vp
