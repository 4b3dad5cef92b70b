/*
 * Turns HTML into plain text. libxml2 parses the HTML into a tree, which is walked without
 * recursion: Enter is called on each element before its children and Leave after them. Both pass
 * line breaks, paragraph breaks, cell tabs and preformatted depth to a TextBuilder, which
 * collapses white space as the text arrives; Finish tidies the result at the end.
 * HtmlDeclaredCharset works apart from this, scanning the raw bytes for a meta charset.
 */
#include "platform/mime/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace vp::mime {

namespace {

bool NameIs(const xmlNode* node, std::initializer_list<const char*> names) {
    const char* name = reinterpret_cast<const char*>(node->name);
    if (name == nullptr) {
        return false;
    }
    for (const char* candidate : names) {
        if (std::strcmp(name, candidate) == 0) {
            return true;
        }
    }
    return false;
}

bool IsDropped(const xmlNode* node) {
    return NameIs(node, {"head", "script", "style", "title", "template"});
}

// Blocks that stand apart from their neighbours by an empty line.
bool IsParagraph(const xmlNode* node) {
    return NameIs(node, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "table",
                         "ul", "ol", "dl", "hr", "address", "figure"});
}

// Blocks that begin and end a line.
bool IsBlock(const xmlNode* node) {
    return NameIs(node,
                  {"div",        "li",      "tr",      "dt",     "dd",    "section", "article",
                   "header",     "footer",  "nav",     "aside",  "main",  "form",    "fieldset",
                   "center",     "caption", "tbody",   "thead",  "tfoot", "body",    "html",
                   "figcaption", "details", "summary", "legend", "menu",  "option"});
}

// Collects the output in out_. Outside pre, white space is only remembered in pendingSpace_. It is
// written as one space before the next visible character, and never at a line start, so "a \n  b"
// becomes "a b". Inside pre (preDepth_ > 0), every character passes through except carriage
// returns.
class TextBuilder {
public:
    void Text(const char* utf8) {
        const QString text = QString::fromUtf8(utf8);
        if (preDepth_ > 0) {
            for (QChar c : text) {
                if (c == u'\r') {
                    continue;
                }
                // A no-break space is written as an ordinary space, here and outside pre alike.
                Put(c == QChar(0xA0) ? QChar(u' ') : c);
            }
            return;
        }
        for (QChar c : text) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_ && !AtLineStart()) {
                Put(u' ');
            }
            pendingSpace_ = false;
            Put(c == QChar(0xA0) ? QChar(u' ') : c);
        }
    }

    void LineBreak() {
        Put(u'\n');
        pendingSpace_ = false;
    }

    void EndLine() {
        if (!AtLineStart()) {
            Put(u'\n');
        }
        pendingSpace_ = false;
    }

    // Ends the current line, then adds a second line feed unless out_ already ends in two. Nested
    // paragraphs such as a p inside a blockquote therefore give one empty line, not several.
    void EmptyLine() {
        EndLine();
        if (!out_.isEmpty() && !out_.endsWith(QStringLiteral("\n\n"))) {
            Put(u'\n');
        }
    }

    void CellSeparator() {
        if (!AtLineStart()) {
            Put(u'\t');
        }
        pendingSpace_ = false;
    }

    void EnterPre() { ++preDepth_; }
    void LeavePre() { --preDepth_; }

    QString Finish() {
        // Trailing blanks on each line go; runs of empty lines shrink to one.
        QString result;
        result.reserve(out_.size());
        qsizetype newlines = 0;
        for (QChar c : out_) {
            if (c == u'\n') {
                while (result.endsWith(u' ') || result.endsWith(u'\t')) {
                    result.chop(1);
                }
                // newlines counts consecutive line feeds, so the third and later ones are dropped:
                // "a\n\n\n\nb" becomes "a\n\nb".
                if (++newlines > 2) {
                    continue;
                }
            } else {
                newlines = 0;
            }
            result += c;
        }
        // Leading blanks stay (they may be a <pre>'s indentation); empty lines do not.
        qsizetype start = 0;
        while (start < result.size() && result[start] == u'\n') {
            ++start;
        }
        qsizetype end = result.size();
        // White space at the end of the whole text is trimmed too, including blanks on a last line
        // that had no line feed.
        while (end > start && result[end - 1].isSpace()) {
            --end;
        }
        return result.mid(start, end - start);
    }

private:
    bool AtLineStart() const { return out_.isEmpty() || out_.back() == u'\n'; }
    void Put(QChar c) { out_ += c; }

    QString out_;
    bool pendingSpace_ = false;
    int preDepth_ = 0;
};

// A br adds a line feed even at a line start, so two br elements give an empty line. The break
// cases exclude each other, but a pre-like element also raises the depth after its break.
void Enter(const xmlNode* node, TextBuilder& text) {
    if (NameIs(node, {"br"})) {
        text.LineBreak();
    } else if (IsParagraph(node)) {
        text.EmptyLine();
    } else if (IsBlock(node)) {
        text.EndLine();
    } else if (NameIs(node, {"td", "th"})) {
        text.CellSeparator();
    }
    if (NameIs(node, {"pre", "textarea", "listing", "xmp", "plaintext"})) {
        text.EnterPre();
    }
}

void Leave(const xmlNode* node, TextBuilder& text) {
    if (node->type != XML_ELEMENT_NODE) {
        return;
    }
    if (NameIs(node, {"pre", "textarea", "listing", "xmp", "plaintext"})) {
        text.LeavePre();
    }
    if (IsParagraph(node)) {
        text.EmptyLine();
    } else if (IsBlock(node)) {
        text.EndLine();
    }
}

}  // namespace

QString HtmlToText(const QString& html) {
    const QByteArray utf8 = html.toUtf8();
    // libxml takes the length as an int, so input larger than that gives empty text, as empty
    // input does.
    if (utf8.isEmpty() || utf8.size() > INT_MAX) {
        return {};
    }
    // The text is already decoded: IGNORE_ENC keeps a <meta charset> from re-decoding it, and
    // HUGE keeps the text of elements nested deeper than 256 levels.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
    htmlDocPtr doc =
        htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
    if (doc == nullptr) {
        return {};
    }
    TextBuilder text;
    // An element that is kept and has children is entered and then descended into. Any other node
    // gets its Leave at once. The walk then climbs through parents that have no next sibling,
    // calling Leave on each, until it finds a sibling or reaches the document node.
    xmlNode* node = doc->children;
    while (node != nullptr) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (!IsDropped(node)) {
                Enter(node, text);
                descend = node->children != nullptr;
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) {
                text.Text(reinterpret_cast<const char*>(node->content));
            }
        }
        if (descend) {
            node = node->children;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE && !IsDropped(node)) {
            Leave(node, text);
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == nullptr || node->type == XML_HTML_DOCUMENT_NODE) {
                node = nullptr;
                break;
            }
            // Only elements that were descended into become parents on this climb, and dropped
            // elements are never descended into, so no IsDropped check is needed here.
            Leave(node, text);
        }
        if (node != nullptr) {
            node = node->next;
        }
    }
    xmlFreeDoc(doc);
    return text.Finish();
}

// Lowercases the first 4096 bytes. Within each "<meta" tag up to its '>', it looks for "charset",
// optional blanks and '='. It then skips blanks and quotes and takes letters, digits and "-_.:".
// For example, content="text/html; charset=ISO-8859-1" yields "iso-8859-1". When the first
// "charset" in a tag has no '=' after it, the search moves on to the next meta tag.
QByteArray HtmlDeclaredCharset(QByteArrayView html) {
    const QByteArray head =
        html.first(std::min<qsizetype>(html.size(), 4096)).toByteArray().toLower();
    for (qsizetype meta = head.indexOf("<meta"); meta >= 0;
         meta = head.indexOf("<meta", meta + 5)) {
        qsizetype tagEnd = head.indexOf('>', meta);
        if (tagEnd < 0) {
            tagEnd = head.size();
        }
        const qsizetype name = head.indexOf("charset", meta);
        if (name < 0 || name >= tagEnd) {
            continue;
        }
        qsizetype p = name + 7;
        while (p < tagEnd && (head[p] == ' ' || head[p] == '\t')) {
            ++p;
        }
        if (p >= tagEnd || head[p] != '=') {
            continue;
        }
        ++p;
        while (p < tagEnd &&
               (head[p] == ' ' || head[p] == '\t' || head[p] == '"' || head[p] == '\'')) {
            ++p;
        }
        qsizetype valueEnd = p;
        while (valueEnd < tagEnd &&
               (std::isalnum(static_cast<unsigned char>(head[valueEnd])) != 0 ||
                QByteArrayView("-_.:").contains(head[valueEnd]))) {
            ++valueEnd;
        }
        if (valueEnd > p) {
            return head.mid(p, valueEnd - p);
        }
    }
    return QByteArray();
}

}  // namespace vp::mime
