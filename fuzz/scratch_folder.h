#pragma once

// A scratch folder for a fuzz target that writes files at every run: in memory (/dev/shm)
// where the machine has it, so that writes and syncs cost no disk time; removed at exit.
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cstdlib>

namespace vp::fuzz {

inline QString& ScratchFolderPath() {
    static QString path;
    return path;
}

// Made once, named after the target and the process.
inline QString ScratchFolder(const char* target) {
    QString& path = ScratchFolderPath();
    if (path.isEmpty()) {
        const QDir memory(QStringLiteral("/dev/shm"));
        path = (memory.exists() ? memory : QDir::temp())
                   .filePath(QStringLiteral("vp-%1-%2")
                                 .arg(QString::fromLatin1(target))
                                 .arg(static_cast<qint64>(::getpid())));
        QDir().mkpath(path);
        std::atexit([] { QDir(ScratchFolderPath()).removeRecursively(); });
    }
    return path;
}

}  // namespace vp::fuzz
