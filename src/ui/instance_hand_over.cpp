/*
 * Lets a second start of the program hand its file paths over a local socket in the user's folder
 * to the copy already running, and lets the running copy take them. The starting copy sends one
 * request (a head and each absolute path in UTF-8, each ended by a zero byte, then one more zero
 * byte) and waits for the answer ok. The running copy checks that the peer runs as the same user,
 * gathers each connection's bytes in a socket property until ParseRequest finds the request
 * complete, answers, and opens the paths later from the event loop. A request too long, malformed
 * or holding a path that is not absolute closes the connection with no answer.
 */
#include "ui/instance_hand_over.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>

#include "app/workspace.h"

namespace vp::ui {

namespace {

const QByteArray kRequestHead = QByteArrayLiteral("vellumport-open");
const QByteArray kTaken = QByteArrayLiteral("ok\n");
constexpr int kWaitMs = 5000;

// True when the process at the other end of socket runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
    // SO_PEERCRED reads the peer's credentials on Linux; a failed call or a socket without a
    // descriptor counts as another user.
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

}  // namespace

QString InstanceHandOver::DefaultSocketPath() {
    // Beside the guard: a start finds the socket of the copy whose guard stopped it.
    const QString folder = Workspace::UserFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/vellumport.socket");
}

QByteArray InstanceHandOver::MakeRequest(const QStringList& absolutePaths) {
    // E.g. the paths /a and /b give the head, \0, /a\0, /b\0 and a last \0; with no paths only the
    // head and two zero bytes are sent.
    QByteArray request = kRequestHead + '\0';
    for (const QString& path : absolutePaths) {
        request += path.toUtf8() + '\0';
    }
    return request + '\0';
}

InstanceHandOver::Request InstanceHandOver::ParseRequest(const QByteArray& bytes) {
    Request request;
    const QList<QByteArray> parts = bytes.split('\0');
    // A whole request ends in the empty path: "...\0\0", split into [..., "", ""].
    request.complete = bytes.endsWith(QByteArrayView("\0\0", 2)) && parts.size() >= 3;
    if (!request.complete) {
        return request;
    }
    // The paths are the parts between the head and the two empty parts at the end, so their count
    // is size minus 3; too many returns the request complete but before valid is set.
    if (parts.front() != kRequestHead || parts.size() - 3 > kMostPaths) {
        return request;
    }
    for (qsizetype i = 1; i + 2 < parts.size(); ++i) {
        // A fresh decoder for each part keeps one part's error state apart from another's.
        auto decode = QStringDecoder(QStringDecoder::Utf8);
        const QString path = decode(parts[i]);
        if (decode.hasError() || !path.startsWith(u'/') || path.contains(u'\n')) {
            return request;  // not a path of ours: the whole request is refused
        }
        // cleanPath folds . and .. and doubled slashes, e.g. /a/./b/../c becomes /a/c.
        request.paths.append(QDir::cleanPath(path));
    }
    request.valid = !request.paths.isEmpty();
    return request;
}

InstanceHandOver::InstanceHandOver(const QString& socketPath,
                                   std::function<void(const QStringList&)> open, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), open_(std::move(open)) {
    // With no user folder no server listens, and IsListening reports false.
    if (socketPath.isEmpty()) {
        return;
    }
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // removeServer clears a socket file left at the path so that listen can bind it;
    // UserAccessOption limits the new socket file to this user.
    QLocalServer::removeServer(socketPath);
    server_->listen(socketPath);
    connect(server_, &QLocalServer::newConnection, this, &InstanceHandOver::Accept);
}

InstanceHandOver::~InstanceHandOver() {
    server_->close();
}

bool InstanceHandOver::IsListening() const {
    return server_->isListening();
}

QString InstanceHandOver::ErrorString() const {
    return server_->errorString();
}

void InstanceHandOver::Accept() {
    // Every pending connection is taken in one go; each socket deletes itself once disconnected,
    // also after an abort.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        // The property holds the bytes received so far on this connection, since one request may
        // arrive over several reads.
        socket->setProperty("request", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        // Called once right away for bytes that may have arrived before readyRead was connected.
        Read(socket);
    }
}

void InstanceHandOver::Read(QLocalSocket* socket) {
    QByteArray bytes = socket->property("request").toByteArray() + socket->readAll();
    // The size check comes before the parse, so a peer that never sends the closing zeros is cut
    // off once it passes kLongestRequest bytes.
    if (bytes.size() > kLongestRequest) {
        socket->abort();
        return;
    }
    socket->setProperty("request", bytes);
    const Request request = ParseRequest(bytes);
    if (!request.complete) {
        return;
    }
    if (!request.valid) {
        socket->abort();
        return;
    }
    // The answer is written and flushed before the disconnect, and the paths are opened only later
    // from the queue, so the sending copy gets ok without waiting for the opening.
    socket->write(kTaken);
    socket->flush();
    socket->disconnectFromServer();
    // After this connection's turn: opening may show questions and boxes.
    QMetaObject::invokeMethod(
        this, [this, paths = request.paths] { open_(paths); }, Qt::QueuedConnection);
}

bool InstanceHandOver::HandPathsToRunningCopy(const QStringList& paths, const QString& socketPath) {
    if (paths.isEmpty() || socketPath.isEmpty()) {
        return false;
    }
    QStringList absolute;
    for (const QString& path : paths) {
        // Paths are made absolute against this process's current folder, which the running copy
        // may not share.
        absolute.append(QFileInfo(path).absoluteFilePath());
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs)) {
        return false;
    }
    socket.write(MakeRequest(absolute));
    if (!socket.waitForBytesWritten(kWaitMs)) {
        return false;
    }
    QByteArray answer;
    // Each wait has its own kWaitMs limit; the answer is read until it is as long as ok or a wait
    // runs out, and only an answer beginning with ok counts as taken.
    while (answer.size() < kTaken.size() && socket.waitForReadyRead(kWaitMs)) {
        answer += socket.readAll();
    }
    return answer.startsWith(kTaken);
}

}  // namespace vp::ui
