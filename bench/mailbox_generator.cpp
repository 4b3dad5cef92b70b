/*
 * Builds an mbox mailbox in memory as one block per message, so writing the blocks one after
 * another gives the whole file. GenerateMailboxBlocks puts a "From " separator line before each
 * message from Message, and a line feed before every separator but the first. Message picks one of
 * four shapes by i % 4 and uses Base64Lines for its encoded parts. HeaderStartOfBlock finds where
 * a block's headers start, after the separator.
 */
#include "mailbox_generator.h"

namespace vp::bench {

// Splits the base64 text into lines of 76 characters, each ending in a line feed; e.g. 16384 bytes
// give 21848 characters and 288 lines, the last of 36 characters, while empty input gives an empty
// result.
QByteArray Base64Lines(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        lines += encoded.mid(i, 76) + '\n';
    }
    return lines;
}

namespace {

// Shape by i % 4: plain text; encoded-word headers with a multipart/alternative of
// quoted-printable text and base64 HTML; multipart/mixed with a base64 attachment; ISO-8859-1
// HTML. Boundaries carry the number, so each message's are distinct.
QByteArray Message(int i) {
    const QByteArray n = QByteArray::number(i);
    // The Received minute is i % 60 padded to two digits, e.g. i = 7 gives "07".
    QByteArray headers = "Received: from mx" + n +
                         ".example.org by mail.example.net; Tue, 11 Jun 2024 10:" +
                         QByteArray::number(i % 60).rightJustified(2, '0') + ":00 +0200\n";
    headers += "Date: Mon, 10 Jun 2024 08:00:00 +0000\nMessage-ID: <" + n + "@example.org>\n";
    switch (i % 4) {
        case 0:
            return headers +
                   "From: Ann Smith <ann@example.org>\nTo: bob@example.net\n"
                   "Subject: Plain message " +
                   n + "\n\n" +
                   QByteArray("A plain line of body text for the benchmark.\n").repeated(30);
        case 1:
            return headers +
                   "From: =?UTF-8?B?w4VzYSBMaW5kc3Ryw7Zt?= <asa@example.se>\n"
                   "To: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>, team@example.org\n"
                   "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_Nummer_" +
                   n +
                   "?=\n"
                   "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"alt" +
                   n + "\"\n\n--alt" + n +
                   "\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
                   "quoted-printable\n\n" +
                   QByteArray("Gr=C3=BC=C3=9Fe aus M=C3=BCnchen, a quoted-printable line.\n")
                       .repeated(20) +
                   "--alt" + n +
                   "\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: "
                   "base64\n\n" +
                   Base64Lines(QByteArray("<p>Gr\xc3\xbc\xc3\x9f"
                                          "e aus M\xc3\xbcnchen</p>\n")
                                   .repeated(20)) +
                   "--alt" + n + "--\n";
        case 2: {
            // A 16 KiB attachment whose bytes (k * 31 + i) & 0xFF also depend on the message
            // number, so it differs from message to message.
            QByteArray attachment(16 * 1024, '\0');
            for (int k = 0; k < attachment.size(); ++k) {
                attachment[k] = static_cast<char>((k * 31 + i) & 0xFF);
            }
            return headers +
                   "From: carl@example.com\nTo: dora@example.com\nCc: eve@example.com\n"
                   "Subject: Report " +
                   n +
                   " attached\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=\"mix" +
                   n + "\"\n\n--mix" + n +
                   "\nContent-Type: text/plain\n\nSee the attachment.\n--mix" + n +
                   "\nContent-Type: application/pdf; name=\"report" + n +
                   ".pdf\"\nContent-Disposition: attachment; filename=\"report" + n +
                   ".pdf\"\nContent-Transfer-Encoding: base64\n\n" + Base64Lines(attachment) +
                   "--mix" + n + "--\n";
        }
        default:
            return headers +
                   "From: \"List\" <list@lists.example.org>\nTo: members@lists.example.org\n"
                   "Subject: [list] Digest " +
                   n +
                   "\nMIME-Version: 1.0\n"
                   "Content-Type: text/html; charset=iso-8859-1\n\n" +
                   QByteArray(
                       "<div><p>Caf\xe9 news item with <b>markup</b> &amp; entities.</p></div>\n")
                       .repeated(25);
    }
}

}  // namespace

std::vector<QByteArray> GenerateMailboxBlocks(int messageCount) {
    std::vector<QByteArray> blocks;
    blocks.reserve(static_cast<std::size_t>(messageCount));
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray separator =
            "From sender" + QByteArray::number(i) + "@example.org Mon Jun 10 08:00:00 2024\n";
        // The scanner's blocks begin at the line feed that precedes each separator line.
        blocks.push_back((i == 0 ? QByteArray() : QByteArray("\n")) + separator + Message(i));
    }
    return blocks;
}

// Skips the leading line feed when there is one, then returns the position after the line feed
// ending the separator line; with no line feed, indexOf returns -1 and the result is 0.
qsizetype HeaderStartOfBlock(const QByteArray& block) {
    const qsizetype separator = block.startsWith('\n') ? 1 : 0;
    return block.indexOf('\n', separator) + 1;
}

}  // namespace vp::bench
