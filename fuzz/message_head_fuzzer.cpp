// Reads arbitrary bytes as a message head and, where that gives one, checks it against the
// full parse: the list's facts (addresses, subject, date text, attachment flag) must agree.
// A disagreement aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "platform/mime/message_head.h"
#include "reader/message_loader.h"

namespace {

template <class MessageT>
void Fill(const MessageT& message, vp::MessageInfo& info) {
    try {
        vp::ReadMessageInfo(message, false, false, info);
    } catch (const vp::mime::MimeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vp::mime::InitializeMessageComponent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<vp::mime::MessageHead> head =
        vp::mime::MessageHead::Read(bytes, vp::mime::MessageHead::Attachments::Find);
    if (!head) {
        return 0;
    }
    vp::MessageInfo fromHead;
    Fill(*head, fromHead);
    vp::MessageInfo parsed;
    try {
        Fill(*vp::mime::Message::OpenBytes(bytes), parsed);
    } catch (const vp::mime::MimeError&) {
    }
    if (fromHead.to != parsed.to || fromHead.from != parsed.from ||
        fromHead.subject != parsed.subject || fromHead.dateText != parsed.dateText ||
        fromHead.hasAttachments != parsed.hasAttachments) {
        std::fprintf(stderr,
                     "head and parse disagree:\n  head:   %s | %s | %s | %s | %d\n"
                     "  parsed: %s | %s | %s | %s | %d\n",
                     qPrintable(fromHead.to), qPrintable(fromHead.from),
                     qPrintable(fromHead.subject), qPrintable(fromHead.dateText),
                     fromHead.hasAttachments, qPrintable(parsed.to), qPrintable(parsed.from),
                     qPrintable(parsed.subject), qPrintable(parsed.dateText),
                     parsed.hasAttachments);
        std::abort();
    }
    return 0;
}
