// Opens arbitrary bytes as a message and reads every property the jobs read, including each
// attachment's name, size and saved content.
#include <cstdint>

#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "reader/message_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vp::mime::InitializeMessageComponent();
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
        } catch (const vp::mime::MimeError&) {
        }
        const vp::mime::BodyParts& parts = message->Attachments();
        for (long i = 1; i <= parts.Count(); ++i) {
            const vp::mime::BodyPart* part = parts.Item(i);
            (void)part->FileName();
            (void)part->Size();
            part->SaveToFile(QStringLiteral("/dev/null"));
        }
    } catch (const vp::mime::MimeError&) {
    }
    return 0;
}
