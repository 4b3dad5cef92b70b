// Nothing of a message is lost on its way into the store: every part that is no body becomes
// an attachment of its document, and a mailbox converts alike with LF and CR LF line ends.
#include "save_test_support.h"

namespace vp::test {
namespace {

// Reads a fixture from the mime fixtures folder. A file that cannot be opened fails the
// expectation under its own name, and readAll then gives empty bytes, so the row still runs as an
// empty message.
QByteArray MimeFixture(const char* name) {
    QFile file(QStringLiteral(VP_FIXTURES_DIR "/mime/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Puts an mbox "From " separator line before the message and ends it with LF when it has no line
// end of its own, so the next separator starts on its own line. For example, "abc" becomes the
// separator line, then "abc\n".
QByteArray Separated(const QByteArray& message) {
    return "From sender@example.org Mon Jan  1 00:00:00 2024\n" + message +
           (message.endsWith('\n') ? "" : "\n");
}

// One row per message, in the order the messages are written to both mailboxes.
struct Expected {
    const char* source;  // a fixture of the message component, or the message itself
    // True when source is the message text itself, false when it names a fixture file.
    bool inlineMessage;
    // Expected attachment names, in the order the document stores them; an empty list means the
    // document must have none.
    QStringList attachments;
};

// Makes items that differ only in CR LF against LF compare equal. A lone CR is left as it is.
QString NormalisedText(const QString& text) {
    QString normalised = text;
    return normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The rows are in mailbox order and the checks below reach some by index: 3 is the related unnamed
// picture, 8 the byte order mark fixture, 9 the picture and archive message and 10 the lower case
// message.
TEST_F(SaveJobTest, EveryPartReachesTheDocumentWhateverTheLineEnds) {
    const Expected expected[] = {
        {"pgp_encrypted.eml",
         false,
         {QStringLiteral("part-1.txt"), QStringLiteral("encrypted.asc")}},
        {"pgp_signed.eml", false, {QStringLiteral("signature.asc")}},
        {"invitation.eml", false, {QStringLiteral("invite.ics")}},
        {"related_unnamed_picture.eml", false, {QStringLiteral("part-2.png")}},
        {"delivery_report.eml",
         false,
         {QStringLiteral("part-2.txt"), QStringLiteral("part-3.txt")}},
        {"digest.eml",
         false,
         {QStringLiteral("First topic.eml"), QStringLiteral("Second topic.eml"),
          QStringLiteral("part-3.txt")}},
        {"partial.eml", false, {QStringLiteral("part-1.eml")}},
        {"attached_message.eml",
         false,
         {QStringLiteral("Minutes _ March.eml"), QStringLiteral("forwarded.eml")}},
        {"byte_order_mark.eml", false, {}},
        // Only parts that are no text: both stay attachments.
        {"From: ann@example.org\nSubject: Picture and archive\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
         "--b\nContent-Type: image/jpeg\nContent-Transfer-Encoding: base64\n\n/9j/4AAQ\n"
         "--b\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n\nUEsDBA==\n"
         "--b--\n",
         true,
         {QStringLiteral("part-1.jpg"), QStringLiteral("part-2.zip")}},
        // Parts whose text types are named in lower case: the message stays as it is, and
        // its plain body keeps its line breaks.
        {"From: ann@example.org\nSubject: Lower case\nMIME-Version: 1.0\n"
         "Content-Type: multipart/alternative; boundary=\"b\"\n\n"
         "--b\nContent-type: text/plain\n\nline 1\nline 2\n"
         "--b\nContent-type: text/html\n\n<p>line 1<br>line 2</p>\n"
         "--b--\n",
         true,
         {}},
    };
    // Every message is separated and collected first, so both mailboxes hold exactly the same
    // messages.
    QList<QByteArray> messages;
    for (const Expected& e : expected) {
        messages.append(Separated(e.inlineMessage ? QByteArray(e.source) : MimeFixture(e.source)));
    }
    // With no CR in the LF copy, replacing each LF yields a copy that differs only in line ends. A
    // CR already present would otherwise become CR CR LF.
    const QByteArray lf = Mbox(messages);
    ASSERT_FALSE(lf.contains('\r'));
    QByteArray crlf = lf;
    // Every line end becomes CR LF, including those of separator lines, headers and base64 bodies.
    crlf.replace("\n", "\r\n");
    WriteBytes(Path(QStringLiteral("lf.mbox")), lf);
    WriteBytes(Path(QStringLiteral("crlf.mbox")), crlf);
    // Both mailboxes go into one store, each into its own folder, in a single save.
    AddSource(Path(QStringLiteral("lf.mbox")));
    AddSource(Path(QStringLiteral("crlf.mbox")));
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    // On failure the job's whole log is printed, so the reason for any message that was not saved
    // is shown.
    ASSERT_EQ(job->NotSavedCount(), 0) << host.logLines.join(u'\n').toStdString();

    const NsfContents contents = Read(target.DatabasePath());
    const auto lfDocuments = FolderDocuments(contents, QStringLiteral("lf.mbox"));
    const auto crlfDocuments = FolderDocuments(contents, QStringLiteral("crlf.mbox"));
    // Documents are compared by position, so each folder must hold exactly one document per row.
    ASSERT_EQ(lfDocuments.size(), std::size(expected));
    ASSERT_EQ(crlfDocuments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const NsfNoteRecord& fromLf = *lfDocuments[i];
        const NsfNoteRecord& fromCrlf = *crlfDocuments[i];
        // Every failure in this pass is labelled with the message's subject as read from the LF
        // copy.
        SCOPED_TRACE(ItemText(fromLf, QStringLiteral("Subject")).toStdString());
        // Both copies are checked against the same expected list, in order.
        for (const NsfNoteRecord* document : {&fromLf, &fromCrlf}) {
            QStringList names;
            for (const NsfAttachmentRecord& attachment : document->attachments) {
                names.append(attachment.name);
            }
            EXPECT_EQ(names, expected[i].attachments);
        }
        // Item names must match in order; the text check below loops only over the LF items, so
        // this line also catches an item that exists only in the CR LF copy.
        EXPECT_EQ(ItemNames(fromLf), ItemNames(fromCrlf));
        for (const NsfItemRecord& item : fromLf.items) {
            EXPECT_EQ(NormalisedText(ItemText(fromLf, item.name)),
                      NormalisedText(ItemText(fromCrlf, item.name)))
                << item.name.toStdString();
        }
    }
    // The From item of the byte order mark fixture must be exactly the address, with nothing in
    // front of it.
    EXPECT_EQ(ItemText(*lfDocuments[8], QStringLiteral("From")), QStringLiteral("ann@example.org"));
    // Row 10 read from the CR LF copy keeps its line break as CR LF and loses the final line end.
    EXPECT_EQ(ItemText(*crlfDocuments[10], QStringLiteral("Body")),
              QStringLiteral("line 1\r\nline 2"));
    // Binary parts are the same bytes from either copy.
    for (const std::size_t i : {std::size_t{3}, std::size_t{9}}) {
        // Rows 3 and 9 hold binary parts. Their digests must be equal as they are, without
        // normalising, so converting line ends must leave decoded binary content untouched. The
        // counts are asserted first so indexing never reads past the shorter list.
        ASSERT_EQ(lfDocuments[i]->attachments.size(), crlfDocuments[i]->attachments.size());
        for (std::size_t a = 0; a < lfDocuments[i]->attachments.size(); ++a) {
            EXPECT_EQ(lfDocuments[i]->attachments[a].sha256,
                      crlfDocuments[i]->attachments[a].sha256);
        }
    }
}

}  // namespace
}  // namespace vp::test
