#pragma once

#include <QString>
#include <cstdint>

namespace vp {

// The line a job that the user stopped logs before its completion line: how far it came.
// "Stopped by the user after <done> of <total> messages." (the scan counts bytes).
inline QString StoppedAfterMessagesLine(std::int64_t done, std::int64_t total) {
    return QStringLiteral("Stopped by the user after %1 of %2 messages.")
        .arg(QString::number(done), QString::number(total));
}
inline QString StoppedAfterBytesLine(std::uint64_t done, std::uint64_t total) {
    return QStringLiteral("Stopped by the user after %1 of %2 bytes.")
        .arg(QString::number(done), QString::number(total));
}

}  // namespace vp
