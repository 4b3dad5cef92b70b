/*
 * Supplies the system-facing parts of MailboxScan: mapping the whole source read-only, unmapping
 * it, giving back pages already scanned, the page size and the read-error message, plus
 * RequestStop. Map records its view in the CMailboxFile so the file's helpers read the mapped
 * bytes, and Unmap must pass the same length.
 */
#include "mailbox/mailbox_scan.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vp {

bool MailboxScan::Map() {
    // A zero length cannot be mapped, and a length beyond size_t cannot be passed to mmap; false
    // sends Run to the streaming loop instead.
    if (length_ == 0 || length_ > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    void* view = ::mmap(nullptr, static_cast<std::size_t>(length_), PROT_READ, MAP_SHARED,
                        file_.file_.handle(), 0);
    if (view == MAP_FAILED) {
        return false;
    }
    ::madvise(view, static_cast<std::size_t>(length_), MADV_SEQUENTIAL);
    file_.mapped_ = static_cast<const char*>(view);
    file_.mappedLength_ = length_;
    return true;
}

void MailboxScan::Unmap() {
    ::munmap(const_cast<char*>(file_.mapped_), static_cast<std::size_t>(length_));
    file_.mapped_ = nullptr;
    file_.mappedLength_ = 0;
}

std::uint64_t MailboxScan::PageSize() {
    return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void MailboxScan::Release(std::uint64_t from, std::uint64_t to) {
    ::madvise(const_cast<char*>(file_.mapped_) + from, static_cast<std::size_t>(to - from),
              MADV_DONTNEED);
}

bool MailboxScan::ReadError(std::uint64_t at) {
    // A short read without a device error is reported as an early end; the false returned ends the
    // scan as a file error.
    const QString reason = file_.file_.error() != QFileDevice::NoError
                               ? file_.file_.errorString()
                               : QStringLiteral("the file ended early");
    file_.errorString_ =
        QStringLiteral("read error at byte %1: %2").arg(QString::number(at), reason);
    return false;
}

void RequestStop(RunningFlag& running, CMailboxFile* currentScanner) {
    running.Set(0);
    if (currentScanner != nullptr) {
        currentScanner->keepGoing.store(0);
    }
}

}  // namespace vp
