// Opens arbitrary bytes as a message and reads every property the jobs read, including each
// attachment's name, size and saved content. Checks what the component promises: a failure
// carries its reason; attachment names are never empty, never a path, free of control
// characters; an attachment saves as many bytes as its size says.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "reader/message_loader.h"

namespace {

int g_saved = -1;  // a file in memory the attachments are saved into

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckName(const QString& name) {
    Check(!name.isEmpty() && name != u"." && name != u"..");
    for (const QChar c : name) {
        Check(c != u'/' && c != u'\\' && c.unicode() >= 0x20 && c.unicode() != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vp::mime::InitializeMessageComponent();
    g_saved = ::memfd_create("message-fuzzer-attachment", MFD_CLOEXEC);
    Check(g_saved >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const std::unique_ptr<vp::mime::Message> message = vp::mime::Message::OpenBytes(bytes);
        vp::MessageInfo info;
        vp::ReadMessageInfo(*message, false, false, info);
        (void)message->CC();
        (void)message->BCC();
        (void)message->HTMLBody();
        (void)message->TextBody();
        message->SetAutoGenerateTextBody(true);
        (void)message->TextBody();
        try {
            (void)vp::FormatPreviewDate(message->SentOn());
        } catch (const vp::mime::MimeError& error) {
            Check(!error.Reason().isEmpty());
        }
        const vp::mime::BodyParts& parts = message->Attachments();
        for (long i = 1; i <= parts.Count(); ++i) {
            const vp::mime::BodyPart* part = parts.Item(i);
            Check(part != nullptr);
            CheckName(part->FileName());
            const qint64 length = part->Size();
            Check(::ftruncate(g_saved, 0) == 0 && ::lseek(g_saved, 0, SEEK_SET) == 0);
            part->WriteToDescriptor(g_saved, QStringLiteral("memory"));
            Check(::lseek(g_saved, 0, SEEK_CUR) == length);
        }
    } catch (const vp::mime::MimeError& error) {
        Check(!error.Reason().isEmpty());
    }
    return 0;
}
