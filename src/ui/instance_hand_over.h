#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace vp::ui {

// How a second start hands its files to the copy that runs (the desktop's "Open With" starts
// the program once per choice): through a local socket that the running copy listens on, in
// a folder only the user can reach, with access for the user alone. The running copy checks
// that the peer is the same user, and treats what arrives as untrusted: it takes absolute
// paths only, at most kMostPaths of them in at most kLongestRequest bytes, and opens them as
// the Open command does (with its checks and questions); nothing it receives is run.
//
// A request is "vellumport-open" and then each path, each followed by a NUL byte, and an
// empty path at the end; the answer "ok\n" says the paths were taken.
class InstanceHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMostPaths = 1000;
    static constexpr qsizetype kLongestRequest = 1 << 20;

    // Listens at socketPath (a stale socket of a copy that crashed is replaced: the caller
    // holds the single-instance guard). open receives the paths of each request.
    InstanceHandOver(const QString& socketPath, std::function<void(const QStringList&)> open,
                     QObject* parent = nullptr);
    ~InstanceHandOver() override;

    bool IsListening() const;
    QString ErrorString() const;

    // The socket of the user's running copy: "vellumport.socket" beside the single-instance
    // guard, in the user's private folder (empty when no such folder can be had).
    static QString DefaultSocketPath();

    // The second start's side: hands paths (made absolute) to the running copy; true once it
    // took them. Waits at most a few seconds.
    static bool HandPathsToRunningCopy(const QStringList& paths,
                                       const QString& socketPath = DefaultSocketPath());

    // One request read so far: complete once its end has arrived, valid when it may be taken
    // (its head, at most kMostPaths paths, each absolute UTF-8), with its paths.
    struct Request {
        bool complete = false;
        bool valid = false;
        QStringList paths;
    };
    static Request ParseRequest(const QByteArray& bytes);
    static QByteArray MakeRequest(const QStringList& absolutePaths);

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    std::function<void(const QStringList&)> open_;
};

}  // namespace vp::ui
