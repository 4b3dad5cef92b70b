// The preview's page renderer without the browser: arbitrary bytes are made into a message
// page (with every part it lists decoded) and, taken as HTML, passed through the page filter.
// The filter must be stable: a page it made comes back unchanged from a second pass.
#include <cstdint>
#include <cstdlib>

#include "preview/mail_page_filter.h"
#include "preview/mht_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::shared_ptr<vp::MhtDocument> document = vp::MhtDocument::FromBytes(bytes);
    (void)document->PreviewHtml();
    for (int i = 0; i < 64; ++i) {
        if (document->ByIndex(i).mimeType.isEmpty() && document->ByIndex(i).data.isEmpty()) {
            break;
        }
    }
    (void)document->ByContentId(QStringLiteral("<a@b>"));
    (void)document->ByLocation(QStringLiteral("a.png"));

    const QString html = QString::fromUtf8(bytes);
    const QString once = vp::FilterMailPage(html);
    if (vp::FilterMailPage(once) != once) {
        std::abort();
    }
    (void)vp::FilterMailCss(html, true);
    (void)vp::FilterMailCss(html, false);
    return 0;
}
