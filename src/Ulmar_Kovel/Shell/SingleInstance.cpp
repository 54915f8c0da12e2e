/*
 * Keeps one running copy per name and folder. The first copy takes an exclusive flock on a lock
 * file and listens on a local socket beside it. A later copy cannot take the lock, so it sends the
 * reopen message over that socket, and the first copy turns it into its reopened signal. The lock
 * file stays open for the object's life, so the lock lasts until destruction or the end of the
 * process.
 */
#include "Ulmar_Kovel/Shell/SingleInstance.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ulmar {

namespace {

// The longest line read from a peer.
constexpr qint64 messageLimit = 64;

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_ >= 0) close(lock_);
}

std::filesystem::path SingleInstance::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used; otherwise the caches folder.
    if (runtime && runtime[0] == '/') return runtime;
    return platform::cachesFolder();
}

bool SingleInstance::claim() {
    // When the folder or the lock file cannot be made, this copy runs as if it were alone, without
    // a server.
    if (!platform::createFolders(folder_, 0700)) return true; // nowhere to meet: run alone
    auto lockPath = folder_ / (name_ + ".lock");
    lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) return true;
    // Non-blocking, so a lock held elsewhere gives false at once instead of waiting.
    if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        close(lock_);
        lock_ = -1;
        return false;
    }
    // The lock is ours, so a socket left behind belongs to a copy that has ended.
    QString path = QString::fromStdString((folder_ / (name_ + ".socket")).string());
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Waits for a whole line unless the limit is already reached; one message is read
                // per connection, then the peer is dropped.
                if (!peer->canReadLine() && peer->bytesAvailable() < messageLimit) return;
                QByteArray line = peer->readLine(messageLimit);
                peer->disconnectFromServer();
                if (line == reopenMessage) emit reopened();
            });
        }
    });
    // A failed listen still returns true: this copy runs, but reopens from later copies never
    // arrive.
    server_->listen(path);
    return true;
}

bool SingleInstance::handOver(int timeoutMilliseconds) {
    QString path = QString::fromStdString((folder_ / (name_ + ".socket")).string());
    QDeadlineTimer deadline(timeoutMilliseconds);
    // The first copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // Each attempt waits only for the time left; a refused connection is retried every 50 ms
        // until the deadline.
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(reopenMessage);
            bool sent = socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            socket.disconnectFromServer();
            // True only when the message was written before the deadline.
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace ulmar
