/*
 * Joins the lines of format=flowed text. ReadLine splits each line into its quote prefix, its
 * stuffing space, its content and its line end. UnflowText walks the text one line at a time. When
 * the previous line was flowed and has the same prefix, it appends the content straight after that
 * line. The line end of a flowed line waits in pendingLineEnd and is written only when the run
 * stops, so a joined run keeps the line end of its last line.
 */
#include "platform/mime/flowed_text.h"

namespace vp::mime {

namespace {

struct FlowedLine {
    QString prefix;   // the quote marks
    QString content;  // after them and after any stuffing space
    bool stuffed = false;
    QString lineEnd;  // "\n", "\r\n" or "" at the end of the text
    bool flowed = false;
};

FlowedLine ReadLine(const QString& text, qsizetype start, qsizetype end, qsizetype next) {
    FlowedLine line;
    qsizetype contentEnd = end;
    line.lineEnd = text.mid(end, next - end);
    // A carriage return before the line feed moves into lineEnd, so "ab \r\n" reads as content "ab
    // " with lineEnd "\r\n" and still counts as flowed.
    if (contentEnd > start && text.at(contentEnd - 1) == u'\r') {
        --contentEnd;
        line.lineEnd = text.mid(contentEnd, next - contentEnd);
    }
    qsizetype p = start;
    while (p < contentEnd && text.at(p) == u'>') {
        ++p;
    }
    line.prefix = text.mid(start, p - start);
    if (p < contentEnd && text.at(p) == u' ') {
        ++p;  // stuffing
        line.stuffed = true;
    }
    line.content = text.mid(p, contentEnd - p);
    line.flowed = line.content.endsWith(u' ') && line.content != u"-- ";
    return line;
}

}  // namespace

QString UnflowText(const QString& text, bool deleteSpace) {
    QString out;
    out.reserve(text.size());
    bool continuing = false;  // the previous line was flowed
    QString continuingPrefix;
    QString pendingLineEnd;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype next = feed < 0 ? text.size() : feed + 1;
        const qsizetype end = feed < 0 ? text.size() : feed;
        FlowedLine line = ReadLine(text, start, end, next);
        start = next;
        if (line.flowed && deleteSpace) {
            line.content.chop(1);
        }
        // For example, "> a \n> b\n" has prefix ">" on both lines, so it becomes "> a b\n". A
        // following line with another prefix instead gets the held line end written before it.
        if (continuing && line.prefix == continuingPrefix) {
            out += line.content;
        } else {
            if (continuing) {
                out += pendingLineEnd;  // a flowed line before another quote depth ends there
            }
            out += line.prefix;
            if (line.stuffed && !line.prefix.isEmpty()) {
                out += u' ';  // quoted lines show as "> text"
            }
            out += line.content;
        }
        continuing = line.flowed;
        continuingPrefix = line.prefix;
        pendingLineEnd = line.lineEnd;
        if (!continuing) {
            out += line.lineEnd;
        }
    }
    if (continuing) {
        out += pendingLineEnd;
    }
    return out;
}

}  // namespace vp::mime
