/*
 * Filters the HTML of a mail message before it is shown, removing what would load from outside the
 * message or run script. FilterMailPage walks the markup as a browser's tokenizer reads it: it
 * skips comments and declarations, drops script-like elements together with their content, and
 * judges every start tag (JudgeTag) and its attributes (JudgeAttribute). Addresses are first
 * decoded from character references, then classified by scheme. Style elements and style-carrying
 * attributes go through CssFilter, which turns remote url() and image-set strings into none and
 * drops @import. The optional report counts the remote pictures and other remote loads removed.
 */
#include "preview/mail_page_filter.h"

#include <QList>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

namespace vp {

namespace {

bool IsHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool IsAsciiAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(QChar c) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Serves decimal and hex digits alike. OR with 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C'
// (0x43) becomes 'c' (0x63) and gives 12. The caller must pass a digit it has already checked.
uint HexValue(QChar c) {
    if (IsAsciiDigit(c)) {
        return c.unicode() - u'0';
    }
    return (c.unicode() | 0x20) - u'a' + 10;
}

// Lowers A to Z only and leaves every other character as it is, matching the ASCII-only case
// folding of HTML and CSS names.
QString AsciiLower(QStringView text) {
    QString lower = text.toString();
    for (QChar& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return lower;
}

bool OneOf(const QString& name, std::initializer_list<const char16_t*> names) {
    for (const char16_t* candidate : names) {
        if (name == QStringView(candidate)) {
            return true;
        }
    }
    return false;
}

// Zero, surrogates and values past U+10FFFF become U+FFFD. For example, &#xD800; and &#0; both
// append U+FFFD.
void AppendCodePoint(QString& out, uint codePoint) {
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        codePoint = 0xFFFD;
    }
    const char32_t c = static_cast<char32_t>(codePoint);
    out += QString::fromUcs4(&c, 1);
}

// ---------------------------------------------------------------------------------------------
// Addresses

// The character references of an attribute value, decoded as far as judging an address needs:
// numeric ones, and the named ones that stand for the characters of a scheme and its colon.
// unknownAt is where the first reference that is not decoded begins, or -1.
QString DecodeReferences(QStringView raw, qsizetype* unknownAt) {
    // ASCII letters and digits have no named references. With these entries plus the numeric
    // forms, every character a scheme and its colon can contain gets decoded.
    static const struct {
        const char16_t* name;
        char16_t value;
    } kNamed[] = {
        {u"Tab", u'\t'},   {u"NewLine", u'\n'}, {u"colon", u':'},  {u"amp", u'&'},
        {u"AMP", u'&'},    {u"quot", u'"'},     {u"apos", u'\''},  {u"lt", u'<'},
        {u"gt", u'>'},     {u"sol", u'/'},      {u"bsol", u'\\'},  {u"lpar", u'('},
        {u"rpar", u')'},   {u"num", u'#'},      {u"period", u'.'}, {u"nbsp", u'\u00A0'},
        {u"excl", u'!'},   {u"comma", u','},    {u"semi", u';'},   {u"equals", u'='},
        {u"quest", u'?'},  {u"commat", u'@'},   {u"percnt", u'%'}, {u"plus", u'+'},
        {u"lowbar", u'_'}, {u"dollar", u'$'},   {u"ast", u'*'},    {u"midast", u'*'},
        {u"lsqb", u'['},   {u"rsqb", u']'},     {u"lcub", u'{'},   {u"rcub", u'}'},
        {u"verbar", u'|'}, {u"grave", u'`'},    {u"Hat", u'^'},
    };
    *unknownAt = -1;
    QString out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = raw[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && raw[i + 1] == u'#') {
            qsizetype j = i + 2;
            const bool hex = j < n && (raw[j] == u'x' || raw[j] == u'X');
            if (hex) {
                ++j;
            }
            const qsizetype digits = j;
            uint value = 0;
            // Digits keep being consumed after the value passes 0x10FFFF, but the value stops
            // growing, so the uint cannot overflow. It ends above the limit, and AppendCodePoint
            // turns it into U+FFFD. For example, &#99999999; stops growing at 9999999.
            while (j < n && (hex ? IsHexDigit(raw[j]) : IsAsciiDigit(raw[j]))) {
                if (value <= 0x10FFFF) {
                    value = value * (hex ? 16 : 10) + HexValue(raw[j]);
                }
                ++j;
            }
            // "&#" or "&#x" with no digits is not a reference: the '&' is written and the rest is
            // read as plain text.
            if (j == digits) {
                out += c;
                ++i;
                continue;
            }
            // The ';' is optional, so "&#58" decodes to a colon just as "&#58;" does.
            if (j < n && raw[j] == u';') {
                ++j;
            }
            AppendCodePoint(out, value);
            i = j;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && (IsAsciiAlpha(raw[j]) || IsAsciiDigit(raw[j]))) {
            ++j;
        }
        // A name is matched whole, with or without a ';'. "&colon;" and "&colon" both give ':',
        // but "&colonx;" matches nothing.
        const QStringView name = raw.mid(i + 1, j - i - 1);
        const bool terminated = j < n && raw[j] == u';';
        bool decoded = false;
        if (!name.isEmpty()) {
            for (const auto& entry : kNamed) {
                if (name == QStringView(entry.name)) {
                    out += QChar(entry.value);
                    i = terminated ? j + 1 : j;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) {
            // Only an unknown name closed by ';' is marked, and only the first one. Its position
            // is in out, the decoded text, not in raw. An '&' without such a name stays as plain
            // text.
            if (!name.isEmpty() && terminated && *unknownAt < 0) {
                *unknownAt = out.size();
            }
            out += c;
            ++i;
        }
    }
    return out;
}

// The address as the URL parser reads it: tabs and line breaks removed, leading and trailing
// control characters and spaces stripped.
QString CleanAddress(const QString& decoded) {
    // Tab, LF and CR are removed anywhere, so "java\tscript:" reads as one scheme. Then every
    // character at or below U+0020 is trimmed from both ends.
    QString clean;
    clean.reserve(decoded.size());
    for (const QChar c : decoded) {
        if (c != u'\t' && c != u'\n' && c != u'\r') {
            clean += c;
        }
    }
    qsizetype start = 0;
    qsizetype end = clean.size();
    while (start < end && clean[start].unicode() <= 0x20) {
        ++start;
    }
    while (end > start && clean[end - 1].unicode() <= 0x20) {
        --end;
    }
    return clean.mid(start, end - start);
}

enum class AddressKind {
    Empty,     // nothing, or only a #fragment: the page itself
    Relative,  // a name relative to the page: a part of the message
    Network,   // //host/...: relative to the scheme, another host
    Scheme,    // has a scheme (see scheme)
    Unknown,   // hides its scheme behind a reference we do not decode
};

struct Address {
    AddressKind kind = AddressKind::Empty;
    QString scheme;  // lower case, for AddressKind::Scheme
};

Address Classify(const QString& decoded, qsizetype unknownAt) {
    const QString clean = CleanAddress(decoded);
    if (clean.isEmpty() || clean.startsWith(u'#')) {
        return {};
    }
    if (IsAsciiAlpha(clean[0])) {
        qsizetype i = 1;
        while (i < clean.size() && (IsAsciiAlpha(clean[i]) || IsAsciiDigit(clean[i]) ||
                                    clean[i] == u'+' || clean[i] == u'-' || clean[i] == u'.')) {
            ++i;
        }
        if (i < clean.size() && clean[i] == u':') {
            return {AddressKind::Scheme, AsciiLower(QStringView(clean).left(i))};
        }
        // A scheme-like run that stops at an '&', while some reference stayed undecoded, cannot be
        // judged. It is Unknown rather than Relative.
        if (i < clean.size() && clean[i] == u'&' && unknownAt >= 0) {
            return {AddressKind::Unknown, {}};
        }
    }
    const auto isSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
    // Backslashes count as slashes here, so "\\host" is classed with "//host".
    if (clean.size() >= 2 && isSlash(clean[0]) && isSlash(clean[1])) {
        return {AddressKind::Network, {}};
    }
    return {AddressKind::Relative, {}};
}

// True for an address the page may load: a part of the message (cid:, a relative name), data
// carried inside the page, or the page itself.
bool IsMessageLocal(const QString& decoded, qsizetype unknownAt) {
    const Address address = Classify(decoded, unknownAt);
    switch (address.kind) {
        case AddressKind::Empty:
        case AddressKind::Relative:
            return true;
        case AddressKind::Scheme:
            // Among schemes, only cid: and data: pass; http:, file: and every other scheme fail.
            return address.scheme == u"cid" || address.scheme == u"data";
        case AddressKind::Network:
        case AddressKind::Unknown:
            return false;
    }
    return false;
}

bool IsMessageLocalAttribute(QStringView raw) {
    qsizetype unknownAt = -1;
    const QString decoded = DecodeReferences(raw, &unknownAt);
    return IsMessageLocal(decoded, unknownAt);
}

// True for a link the user may follow by clicking (the click opens the desktop's browser):
// web, mail and news addresses; never one that runs script or opens a local file.
bool IsFollowableLink(QStringView raw) {
    // Unlike IsMessageLocal, a Network address passes here. An Unknown one fails, because its
    // scheme cannot be seen.
    qsizetype unknownAt = -1;
    const Address address = Classify(DecodeReferences(raw, &unknownAt), unknownAt);
    switch (address.kind) {
        case AddressKind::Empty:
        case AddressKind::Relative:
        case AddressKind::Network:
            return true;
        case AddressKind::Scheme:
            return OneOf(address.scheme, {u"http", u"https", u"mailto", u"ftp", u"news", u"nntp",
                                          u"tel", u"sip", u"sips", u"callto", u"webcal"});
        case AddressKind::Unknown:
            return false;
    }
    return false;
}

// Every address of a srcset (candidates "address descriptors", separated by commas) is local.
bool IsMessageLocalSrcset(QStringView raw) {
    qsizetype unknownAt = -1;
    const QString value = DecodeReferences(raw, &unknownAt);
    if (unknownAt >= 0) {
        return false;
    }
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && (IsHtmlSpace(value[i]) || value[i] == u',')) {
            ++i;
        }
        if (i >= n) {
            return true;
        }
        const qsizetype start = i;
        while (i < n && !IsHtmlSpace(value[i])) {
            ++i;
        }
        QString address = value.mid(start, i - start);
        bool descriptors = true;
        // Trailing commas end a candidate that has no descriptors, as in "a.png,". Commas inside
        // the run stay part of the address, so "a.png,b.png" is checked as one address.
        if (address.endsWith(u',')) {
            while (address.endsWith(u',')) {
                address.chop(1);
            }
            descriptors = false;
        }
        if (!IsMessageLocal(address, -1)) {
            return false;
        }
        if (descriptors) {
            // Descriptors run to the next comma outside parentheses, so a comma inside "(...)"
            // does not start a new candidate.
            bool inParens = false;
            while (i < n && (inParens || value[i] != u',')) {
                if (value[i] == u'(') {
                    inParens = true;
                } else if (value[i] == u')') {
                    inParens = false;
                }
                ++i;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Style sheets

bool IsCssNewline(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsCssSpace(QChar c) {
    return c == u' ' || c == u'\t' || IsCssNewline(c);
}

bool IsCssNameChar(QChar c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// A backslash starts an escape unless it is the last character or a line break follows it.
bool IsValidEscape(const QString& css, qsizetype i) {
    return i + 1 < css.size() && css[i] == u'\\' && !IsCssNewline(css[i + 1]);
}

// Decodes the escape at css[i] (a backslash) into out; returns the index after it.
qsizetype DecodeCssEscape(const QString& css, qsizetype i, QString& out) {
    qsizetype j = i + 1;
    if (j >= css.size()) {
        out += QChar(0xFFFD);
        return j;
    }
    if (!IsHexDigit(css[j])) {
        out += css[j];
        return j + 1;
    }
    uint value = 0;
    const qsizetype start = j;
    while (j < css.size() && j - start < 6 && IsHexDigit(css[j])) {
        value = value * 16 + HexValue(css[j]);
        ++j;
    }
    if (j + 1 < css.size() && css[j] == u'\r' && css[j + 1] == u'\n') {
        j += 2;
    } else if (j < css.size() && IsCssSpace(css[j])) {
        ++j;
    }
    AppendCodePoint(out, value);
    return j;
}

// The text of a style element may hold neither a '<' nor a '&': inside the element the browser
// reads it as plain text, but in an SVG style it reads tags and character references, which
// could bring back what the filter took out. "\3c " and "\26 " are the same characters to the
// style sheet; the comment opener "<!--" that old mail wraps its style in stays.
QString EscapeForElement(QStringView raw, bool inElement) {
    // Attribute values pass false: the caller quotes them instead.
    if (!inElement || (!raw.contains(u'<') && !raw.contains(u'&'))) {
        return raw.toString();
    }
    const auto escaped = [](QChar c) {
        return c == u'<' ? QStringLiteral("\\3c ") : QStringLiteral("\\26 ");
    };
    QString out;
    out.reserve(raw.size() + 8);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // An escape pair is handled as a unit, so "\<" becomes "\3c ". Escaping only the '<' would
        // give "\\3c ", which reads as an escaped backslash.
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            if (raw[i + 1] == u'<' || raw[i + 1] == u'&') {
                out += escaped(raw[i + 1]);
            } else {
                out += raw[i];
                out += raw[i + 1];
            }
            ++i;
        } else if (raw[i] == u'<' || raw[i] == u'&') {
            out += escaped(raw[i]);
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Filters in one pass, writing to out as it reads. css is held by reference, so the string must
// outlive the filter. functions tracks open parentheses so that bare strings can be judged inside
// image-set().
struct CssFilter {
    const QString& css;
    bool inElement;
    MailPageFilterReport* report;
    QString out;
    QStringList functions;       // names of the open functions ("" for a bare parenthesis)
    // Set at @namespace and cleared at the next ';', '{' or '}', so only a url() within that rule
    // is kept as written.
    bool namespaceRule = false;  // an @namespace names its URI; nothing is loaded from it

    void CountRemote() const {
        if (report != nullptr) {
            ++report->remotePictures;
        }
    }

    // A string token from css[i] (a quote); its decoded value in value. Returns the index after.
    qsizetype ConsumeString(qsizetype i, QString& value) const {
        const QChar quote = css[i];
        qsizetype j = i + 1;
        while (j < css.size()) {
            const QChar c = css[j];
            if (c == quote) {
                return j + 1;
            }
            if (IsCssNewline(c)) {
                return j;  // an unclosed string ends before the line break
            }
            if (c == u'\\') {
                // A backslash at the very end closes the string and adds nothing. A backslash
                // before a line break continues the string and adds nothing, with CR LF counting
                // as one break.
                if (j + 1 >= css.size()) {
                    return j + 1;
                }
                if (IsCssNewline(css[j + 1])) {
                    j += (css[j + 1] == u'\r' && j + 2 < css.size() && css[j + 2] == u'\n') ? 3 : 2;
                    continue;
                }
                j = DecodeCssEscape(css, j, value);
                continue;
            }
            value += c;
            ++j;
        }
        return j;
    }

    qsizetype SkipComment(qsizetype i) const {
        const qsizetype end = css.indexOf(QStringLiteral("*/"), i + 2);
        return end < 0 ? css.size() : end + 2;
    }

    // A comment, a string or an escape that starts at css[i] says nothing about the structure
    // around it: the index after it, or -1 when none starts there.
    qsizetype SkipQuoted(qsizetype i) const {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            return SkipComment(i);
        }
        if (c == u'"' || c == u'\'') {
            QString ignored;
            return ConsumeString(i, ignored);
        }
        // An escape covers the backslash and whatever character follows it, so an escaped quote or
        // parenthesis is never read as structure.
        if (c == u'\\') {
            return i + 2;
        }
        return -1;
    }

    // Up to the ')' that closes a function whose '(' is before i, strings and comments skipped.
    qsizetype SkipToClose(qsizetype i) const {
        // depth counts parentheses opened after i, and the first ')' at depth 0 closes the
        // function. Without one, the scan runs to the end of the text.
        int depth = 0;
        while (i < css.size()) {
            const QChar c = css[i];
            if (const qsizetype next = SkipQuoted(i); next >= 0) {
                i = next;
                continue;
            }
            if (c == u'(') {
                ++depth;
            } else if (c == u')') {
                if (depth == 0) {
                    return i + 1;
                }
                --depth;
            }
            ++i;
        }
        return css.size();
    }

    // url( at css[start..open]; returns the index after the closing parenthesis and writes the
    // url or its replacement.
    qsizetype Url(qsizetype start, qsizetype open) {
        // A quoted address is read as a string. An unquoted one runs up to ')', with whitespace
        // allowed only just before the ')'.
        qsizetype j = open + 1;
        while (j < css.size() && IsCssSpace(css[j])) {
            ++j;
        }
        QString address;
        bool bad = false;
        qsizetype end = 0;
        if (j < css.size() && (css[j] == u'"' || css[j] == u'\'')) {
            j = ConsumeString(j, address);
            end = SkipToClose(j);
        } else {
            end = css.size();
            while (j < css.size()) {
                const QChar c = css[j];
                if (c == u')') {
                    end = j + 1;
                    break;
                }
                if (IsCssSpace(c)) {
                    while (j < css.size() && IsCssSpace(css[j])) {
                        ++j;
                    }
                    if (j < css.size() && css[j] == u')') {
                        end = j + 1;
                    } else {
                        bad = true;
                        end = SkipToClose(j);
                    }
                    break;
                }
                // A quote, a '(' or a control character below U+0009 makes a bad url, as does
                // inner whitespace (handled above). The whole function is then replaced by none
                // and is not counted as a remote picture.
                if (c == u'"' || c == u'\'' || c == u'(' || c.unicode() < 0x09) {
                    bad = true;
                    end = SkipToClose(j);
                    break;
                }
                if (c == u'\\') {
                    if (!IsValidEscape(css, j)) {
                        bad = true;
                        end = SkipToClose(j);
                        break;
                    }
                    j = DecodeCssEscape(css, j, address);
                    continue;
                }
                address += c;
                ++j;
            }
        }
        if (namespaceRule || (!bad && IsMessageLocal(address, -1))) {
            out += EscapeForElement(QStringView(css).mid(start, end - start), inElement);
        } else {
            out += QStringLiteral("none");
            if (!bad) {
                CountRemote();
            }
        }
        return end;
    }

    // An at-rule that is dropped whole: from its '@' to its ';', or over its block, or to the
    // end of the block it stands in.
    qsizetype SkipAtRule(qsizetype i) const {
        while (i < css.size()) {
            const QChar c = css[i];
            if (const qsizetype next = SkipQuoted(i); next >= 0) {
                i = next;
                continue;
            }
            if (c == u'(') {
                i = SkipToClose(i + 1);
                continue;
            }
            if (c == u';') {
                return i + 1;
            }
            // A '}' reached first means the rule had no ';'. The rule ends there, and the '}' is
            // left for the caller to write, since it closes the enclosing block.
            if (c == u'}') {
                return i;
            }
            if (c == u'{') {
                // The block is skipped by counting braces alone. The first '{' brings depth to 1,
                // and the '}' that returns it to 0 ends the rule.
                int depth = 0;
                while (i < css.size()) {
                    if (css[i] == u'{') {
                        ++depth;
                    } else if (css[i] == u'}' && --depth == 0) {
                        return i + 1;
                    }
                    ++i;
                }
                return i;
            }
            ++i;
        }
        return i;
    }

    // A name (identifier, function name, or the word after '@') from css[i]: the raw text ends
    // at the returned index, the decoded name is in name.
    qsizetype ConsumeName(qsizetype i, QString& name) const {
        while (i < css.size()) {
            if (IsCssNameChar(css[i])) {
                name += css[i];
                ++i;
            } else if (IsValidEscape(css, i)) {
                i = DecodeCssEscape(css, i, name);
            } else {
                break;
            }
        }
        return i;
    }

    bool InImageSet() const {
        // endsWith also matches prefixed names such as -webkit-image-set. Only the innermost open
        // function counts.
        return !functions.isEmpty() && functions.last().endsWith(u"image-set");
    }

    // Comments, strings, at-keywords, names, functions and single characters are each written back
    // as read, unless they would load from outside the message.
    QString Run() {
        out.reserve(css.size());
        qsizetype i = 0;
        while (i < css.size()) {
            const QChar c = css[i];
            if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
                // Comments separate tokens; what they say is dropped.
                out += QStringLiteral("/**/");
                i = SkipComment(i);
            } else if (c == u'"' || c == u'\'') {
                QString value;
                const qsizetype end = ConsumeString(i, value);
                if (InImageSet() && !IsMessageLocal(value, -1)) {
                    out += QStringLiteral("none");
                    CountRemote();
                } else {
                    out += EscapeForElement(QStringView(css).mid(i, end - i), inElement);
                }
                i = end;
            } else if (c == u'@' && i + 1 < css.size() &&
                       (IsCssNameChar(css[i + 1]) || IsValidEscape(css, i + 1))) {
                QString name;
                const qsizetype end = ConsumeName(i + 1, name);
                const QString lower = AsciiLower(name);
                // @import is dropped with its whole rule and counted as another remote load.
                // Nothing of it is written.
                if (lower == u"import") {
                    i = SkipAtRule(end);
                    if (report != nullptr) {
                        ++report->otherRemoteLoads;
                    }
                    continue;
                }
                // Every at-keyword sets this anew, so an unfinished @namespace earlier on does not
                // carry over.
                namespaceRule = lower == u"namespace";
                out += EscapeForElement(QStringView(css).mid(i, end - i), inElement);
                i = end;
            } else if (IsCssNameChar(c) || IsValidEscape(css, i)) {
                QString name;
                const qsizetype end = ConsumeName(i, name);
                // A name right before '(' is a function. url( goes to Url; any other function is
                // pushed onto functions so that its ')' can pop it.
                if (end < css.size() && css[end] == u'(') {
                    const QString lower = AsciiLower(name);
                    if (lower == u"url") {
                        i = Url(i, end);
                        continue;
                    }
                    functions.append(lower);
                    out += EscapeForElement(QStringView(css).mid(i, end + 1 - i), inElement);
                    i = end + 1;
                } else {
                    out += EscapeForElement(QStringView(css).mid(i, end - i), inElement);
                    i = end;
                }
            } else {
                // A bare '(' pushes an empty entry, so a later ')' pops the right function.
                if (c == u'(') {
                    functions.append(QString());
                } else if (c == u')' && !functions.isEmpty()) {
                    functions.removeLast();
                } else if (c == u';' || c == u'{' || c == u'}') {
                    namespaceRule = false;
                }
                if ((c == u'<' || c == u'&') && inElement) {
                    // In a style element, a '<' or '&' outside strings and names becomes "\3c " or
                    // "\26 ", except the "<!--" opener, which is kept whole.
                    if (QStringView(css).mid(i, 4) == u"<!--") {
                        out += QStringLiteral("<!--");
                        i += 4;
                        continue;
                    }
                    out += EscapeForElement(QStringView(css).mid(i, 1), true);
                } else if (c == u'\\') {
                    // A backslash before a line break: kept with what follows it.
                    out += c;
                    if (i + 1 < css.size()) {
                        out += css[i + 1];
                        ++i;
                    }
                } else {
                    out += c;
                }
                ++i;
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Markup

struct Attribute {
    QString name;     // lower case
    qsizetype start;  // the raw text of the whole attribute: [start, end)
    qsizetype end;
    qsizetype valueStart = -1;  // the raw value (references not decoded): [valueStart, valueEnd)
    qsizetype valueEnd = -1;
};

struct Tag {
    QString name;  // lower case
    qsizetype nameStart = 0;
    qsizetype nameEnd = 0;
    QList<Attribute> attributes;
    // Set when a '/' comes right before the '>'. A '/' anywhere else is skipped like a space.
    bool selfClosing = false;
    qsizetype end = 0;  // after the '>'
    // False when the input ends before the '>' or inside an unclosed quoted value. FilterMailPage
    // stops writing at such a tag.
    bool complete = false;
};

// Reads a tag whose name starts at i (after "<" or "</"), as the HTML tokenizer reads it.
Tag ReadTag(const QString& in, qsizetype i) {
    // For example, <img src=a.png alt> gives the name img, src with the value a.png, and alt with
    // no value (valueStart -1).
    Tag tag;
    const qsizetype n = in.size();
    tag.nameStart = i;
    while (i < n && !IsHtmlSpace(in[i]) && in[i] != u'/' && in[i] != u'>') {
        ++i;
    }
    tag.nameEnd = i;
    tag.name = AsciiLower(QStringView(in).mid(tag.nameStart, i - tag.nameStart));
    while (i < n) {
        const QChar c = in[i];
        if (IsHtmlSpace(c)) {
            ++i;
            continue;
        }
        if (c == u'/') {
            ++i;
            if (i < n && in[i] == u'>') {
                tag.selfClosing = true;
            }
            continue;
        }
        if (c == u'>') {
            tag.end = i + 1;
            tag.complete = true;
            return tag;
        }
        Attribute attribute;
        attribute.start = i;
        ++i;  // the first character belongs to the name, even a '='
        while (i < n && !IsHtmlSpace(in[i]) && in[i] != u'/' && in[i] != u'>' && in[i] != u'=') {
            ++i;
        }
        attribute.name = AsciiLower(QStringView(in).mid(attribute.start, i - attribute.start));
        attribute.end = i;
        qsizetype j = i;
        while (j < n && IsHtmlSpace(in[j])) {
            ++j;
        }
        if (j < n && in[j] == u'=') {
            ++j;
            while (j < n && IsHtmlSpace(in[j])) {
                ++j;
            }
            if (j >= n) {
                return tag;
            }
            if (in[j] == u'"' || in[j] == u'\'') {
                // A quoted value runs to the next identical quote. Without one the tag is returned
                // incomplete.
                const qsizetype close = in.indexOf(in[j], j + 1);
                if (close < 0) {
                    return tag;
                }
                attribute.valueStart = j + 1;
                attribute.valueEnd = close;
                i = close + 1;
            } else if (in[j] == u'>') {
                // An '=' right before '>' gives an empty value located at the '>'.
                attribute.valueStart = attribute.valueEnd = j;
                i = j;
            } else {
                attribute.valueStart = j;
                while (j < n && !IsHtmlSpace(in[j]) && in[j] != u'>') {
                    ++j;
                }
                attribute.valueEnd = j;
                i = j;
            }
            attribute.end = i;
        }
        tag.attributes.append(attribute);
    }
    return tag;  // the input ended inside the tag: the browser drops such a tag
}

// Where the text of a raw text or RCDATA element ends: at "</name" followed by a space, '/' or
// '>', or at the end of the input.
qsizetype RawTextEnd(const QString& in, qsizetype i, const QString& name) {
    // For example, for style, "</STYLE >" ends the text because the name compare ignores ASCII
    // case, but "</styles>" does not.
    while (true) {
        const qsizetype at = in.indexOf(QStringLiteral("</"), i);
        if (at < 0) {
            return in.size();
        }
        const qsizetype after = at + 2 + name.size();
        if (after <= in.size() && AsciiLower(QStringView(in).mid(at + 2, name.size())) == name &&
            (after == in.size() || IsHtmlSpace(in[after]) || in[after] == u'/' ||
             in[after] == u'>')) {
            return at;
        }
        i = at + 2;
    }
}

// After "<!": a comment, a DOCTYPE, or a bogus comment. Returns where the markup after it
// starts.
qsizetype SkipDeclaration(const QString& in, qsizetype i) {
    // "<!-->" and "<!--->" end at once. Any other comment ends at the first "-->" or "--!>", and
    // an unclosed one hides the rest of the input. Any "<!" that does not start "--" runs to the
    // next '>'.
    const QStringView rest = QStringView(in).mid(i + 2);
    if (rest.startsWith(u"--")) {
        const qsizetype body = i + 4;
        if (QStringView(in).mid(body).startsWith(u">")) {
            return body + 1;
        }
        if (QStringView(in).mid(body).startsWith(u"->")) {
            return body + 2;
        }
        // The comment ends at "-->" or "--!>".
        for (qsizetype dashes = in.indexOf(QStringLiteral("--"), body); dashes >= 0;
             dashes = in.indexOf(QStringLiteral("--"), dashes + 1)) {
            const QStringView after = QStringView(in).mid(dashes + 2);
            if (after.startsWith(u'>')) {
                return dashes + 3;
            }
            if (after.startsWith(u"!>")) {
                return dashes + 4;
            }
        }
        return in.size();
    }
    const qsizetype close = in.indexOf(u'>', i + 2);
    return close < 0 ? in.size() : close + 1;
}

enum class TagVerdict { Keep, DropTag, DropWithContent };

QString AttributeValue(const QString& in, const Tag& tag, const char16_t* name, bool* present) {
    for (const Attribute& attribute : tag.attributes) {
        if (attribute.name == QStringView(name)) {
            *present = true;
            qsizetype unknownAt = -1;
            return attribute.valueStart < 0
                       ? QString()
                       : DecodeReferences(
                             QStringView(in).mid(attribute.valueStart,
                                                 attribute.valueEnd - attribute.valueStart),
                             &unknownAt);
        }
    }
    *present = false;
    return {};
}

// Script and frame containers go together with their content, while embedding and base tags go
// alone. meta, link and animation tags go only when they could load or retarget something. Every
// other tag stays.
TagVerdict JudgeTag(const QString& in, const Tag& tag, MailPageFilterReport* report) {
    const QString& name = tag.name;
    const auto countOther = [report] {
        if (report != nullptr) {
            ++report->otherRemoteLoads;
        }
    };
    // Of these, only iframe is counted as a remote load.
    if (OneOf(name, {u"script", u"iframe", u"noembed", u"noframes"})) {
        if (name == u"iframe") {
            countOther();
        }
        return TagVerdict::DropWithContent;
    }
    if (OneOf(name, {u"object", u"embed", u"applet", u"param", u"frame", u"frameset", u"portal",
                     u"fencedframe", u"base"})) {
        // param and frameset are dropped without being counted.
        if (name != u"param" && name != u"frameset") {
            countOther();
        }
        return TagVerdict::DropTag;
    }
    bool present = false;
    if (name == u"meta") {
        const QString equiv =
            AsciiLower(AttributeValue(in, tag, u"http-equiv", &present).trimmed());
        // A meta whose http-equiv is outside the four listed, such as refresh, is dropped and
        // counted. A meta without http-equiv stays.
        if (present && !OneOf(equiv, {u"content-type", u"content-language", u"default-style",
                                      u"x-ua-compatible"})) {
            countOther();
            return TagVerdict::DropTag;
        }
        return TagVerdict::Keep;
    }
    if (name == u"link") {
        // Only a style sheet that the message carries itself.
        QString relValue = AsciiLower(AttributeValue(in, tag, u"rel", &present));
        for (QChar& c : relValue) {
            if (IsHtmlSpace(c)) {
                c = u' ';
            }
        }
        const QStringList rel = relValue.split(u' ', Qt::SkipEmptyParts);
        // rel must contain stylesheet and nothing but stylesheet or alternate. "alternate
        // stylesheet" passes; "stylesheet preload" and "icon" fail.
        bool stylesheet = rel.contains(QStringLiteral("stylesheet"));
        for (const QString& word : rel) {
            stylesheet = stylesheet && (word == u"stylesheet" || word == u"alternate");
        }
        bool hasHref = false;
        qsizetype unknownAt = -1;
        // Every valued href must be relative or cid:. A data: or http: href, or no valued href at
        // all, drops the tag.
        for (const Attribute& attribute : tag.attributes) {
            if (attribute.name == u"href" && attribute.valueStart >= 0) {
                hasHref = true;
                const QString href =
                    DecodeReferences(QStringView(in).mid(attribute.valueStart,
                                                         attribute.valueEnd - attribute.valueStart),
                                     &unknownAt);
                const Address address = Classify(href, unknownAt);
                stylesheet = stylesheet &&
                             (address.kind == AddressKind::Relative ||
                              (address.kind == AddressKind::Scheme && address.scheme == u"cid"));
            }
        }
        if (!stylesheet || !hasHref) {
            countOther();
            return TagVerdict::DropTag;
        }
        return TagVerdict::Keep;
    }
    if (OneOf(name, {u"animate", u"set", u"animatetransform", u"animatemotion", u"animatecolor"})) {
        // An animation that changes a link's address could make a harmless link a script one.
        if (AsciiLower(AttributeValue(in, tag, u"attributename", &present).trimmed())
                .endsWith(u"href")) {
            return TagVerdict::DropTag;
        }
    }
    return TagVerdict::Keep;
}

// Drop the attribute, keep it as it was, or write it with a new value.
struct AttributeVerdict {
    enum { Keep, Drop, Replace } action = Keep;
    QString value;
};

// Decides only which counter a dropped load goes to. It matches background and poster on any tag,
// src-like names on img, image and input, srcset on img and source, and every attribute of SVG
// image or feImage.
bool IsPictureAttribute(const QString& tag, const QString& attribute) {
    if (attribute == u"background" || attribute == u"poster") {
        return true;
    }
    if (OneOf(attribute, {u"src", u"lowsrc", u"dynsrc"})) {
        return OneOf(tag, {u"img", u"image", u"input"});
    }
    if (attribute == u"srcset") {
        return tag == u"img" || tag == u"source";
    }
    return tag == u"image" || tag == u"feimage";
}

AttributeVerdict JudgeAttribute(const QString& in, const Tag& tag, const Attribute& attribute,
                                MailPageFilterReport* report) {
    const QString& name = attribute.name;
    const QStringView raw =
        attribute.valueStart < 0
            ? QStringView()
            : QStringView(in).mid(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
    const auto dropRemote = [&] {
        if (report != nullptr) {
            if (IsPictureAttribute(tag.name, name)) {
                ++report->remotePictures;
            } else {
                ++report->otherRemoteLoads;
            }
        }
        return AttributeVerdict{AttributeVerdict::Drop, {}};
    };
    // Runs first, so every on* attribute is dropped uncounted, whatever its value.
    if (name.startsWith(u"on")) {
        return {AttributeVerdict::Drop, {}};
    }
    // Dropped whatever their value, and counted as loads.
    if (OneOf(name, {u"action", u"formaction", u"ping", u"srcdoc"})) {
        return dropRemote();
    }
    if (OneOf(name, {u"autofocus", u"autoplay"})) {
        return {AttributeVerdict::Drop, {}};
    }
    if (name == u"href" || name == u"xlink:href") {
        // On a and area, href is a link and only needs to pass IsFollowableLink; a dropped link is
        // not counted. On any other tag, such as SVG use, href loads something and must be local.
        if (tag.name == u"a" || tag.name == u"area") {
            return IsFollowableLink(raw) ? AttributeVerdict{}
                                         : AttributeVerdict{AttributeVerdict::Drop, {}};
        }
        return IsMessageLocalAttribute(raw) ? AttributeVerdict{} : dropRemote();
    }
    if (OneOf(name, {u"src", u"poster", u"background", u"lowsrc", u"dynsrc", u"data", u"codebase",
                     u"manifest", u"icon", u"profile", u"archive", u"classid"})) {
        return IsMessageLocalAttribute(raw) ? AttributeVerdict{} : dropRemote();
    }
    if (name == u"srcset" || name == u"imagesrcset") {
        return IsMessageLocalSrcset(raw) ? AttributeVerdict{} : dropRemote();
    }
    // The value is decoded, then filtered as CSS with inElement false. It is replaced only when
    // filtering changed it, so an untouched value keeps its raw text.
    if (OneOf(name, {u"style", u"fill", u"stroke", u"filter", u"mask", u"clip-path", u"marker",
                     u"marker-start", u"marker-mid", u"marker-end", u"cursor"})) {
        qsizetype unknownAt = -1;
        const QString value = DecodeReferences(raw, &unknownAt);
        const QString filtered = FilterMailCss(value, false, report);
        if (filtered != value) {
            return {AttributeVerdict::Replace, filtered};
        }
    }
    return {};
}

QString QuoteAttributeValue(const QString& value) {
    QString quoted = value;
    // Inside double quotes only '&' and '"' need escaping: a"b&c becomes "a&quot;b&amp;c".
    quoted.replace(u'&', QStringLiteral("&amp;"));
    quoted.replace(u'"', QStringLiteral("&quot;"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The start tag as the page gets it: its own text when nothing in it changes.
void WriteStartTag(const QString& in, qsizetype tagStart, const Tag& tag, QString& out,
                   MailPageFilterReport* report) {
    // All verdicts are taken first, because judging also updates the report counters. The tag is
    // rebuilt only when some verdict is not Keep. A rebuilt tag keeps the raw name and the raw
    // text of kept attributes, writes replaced ones lower-cased with a quoted value, and loses the
    // original spacing.
    QList<AttributeVerdict> verdicts;
    bool changed = false;
    for (const Attribute& attribute : tag.attributes) {
        verdicts.append(JudgeAttribute(in, tag, attribute, report));
        changed = changed || verdicts.last().action != AttributeVerdict::Keep;
    }
    if (!changed) {
        out += QStringView(in).mid(tagStart, tag.end - tagStart);
        return;
    }
    out += u'<';
    out += QStringView(in).mid(tag.nameStart, tag.nameEnd - tag.nameStart);
    for (qsizetype k = 0; k < tag.attributes.size(); ++k) {
        const Attribute& attribute = tag.attributes[k];
        const AttributeVerdict& verdict = verdicts[k];
        if (verdict.action == AttributeVerdict::Drop) {
            continue;
        }
        out += u' ';
        if (verdict.action == AttributeVerdict::Keep) {
            out += QStringView(in).mid(attribute.start, attribute.end - attribute.start);
        } else {
            out += attribute.name;
            out += u'=';
            out += QuoteAttributeValue(verdict.value);
        }
    }
    if (tag.selfClosing) {
        out += u'/';
    }
    out += u'>';
}

// Lists the names JudgeTag drops in its first two groups. It is used for end tags, which JudgeTag
// never sees.
bool IsDroppedTagName(const QString& name) {
    return OneOf(name,
                 {u"script", u"iframe", u"noembed", u"noframes", u"object", u"embed", u"applet",
                  u"param", u"frame", u"frameset", u"portal", u"fencedframe", u"base"});
}

}  // namespace

QString FilterMailCss(const QString& css, bool inElement, MailPageFilterReport* report) {
    // filter holds a reference to css, which lives for the whole call.
    CssFilter filter{css, inElement, report, {}, {}};
    return filter.Run();
}

QString FilterMailPage(const QString& html, MailPageFilterReport* report) {
    const QString& in = html;
    const qsizetype n = in.size();
    QString out;
    out.reserve(n);
    // Tables nested deeper than any mail needs take the engine seconds to lay out and bring its
    // renderer down when the page is left; the tables below this depth are unwrapped (their
    // cells' content stays, in the deepest table kept).
    constexpr int kMaxTableDepth = 50;
    int tableDepth = 0;
    int unwrappedTables = 0;
    qsizetype i = 0;
    while (i < n) {
        // Text between tags is copied unchanged; character references in it are left as they are.
        const qsizetype lt = in.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(in).mid(i);
            break;
        }
        out += QStringView(in).mid(i, lt - i);
        i = lt;
        // A '<' as the very last character is plain text.
        if (i + 1 >= n) {
            out += u'<';
            break;
        }
        const QChar next = in[i + 1];
        if (next == u'!') {
            i = SkipDeclaration(in, i);  // comments and DOCTYPEs show nothing
            continue;
        }
        // "<?...>" is read as a bogus comment running to the next '>'.
        if (next == u'?') {
            const qsizetype close = in.indexOf(u'>', i + 2);
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (next == u'/') {
            if (i + 2 < n && IsAsciiAlpha(in[i + 2])) {
                const Tag tag = ReadTag(in, i + 2);
                // An end tag without its '>' ends the output here; nothing after it is written.
                if (!tag.complete) {
                    break;
                }
                bool keep =
                    !IsDroppedTagName(tag.name) && tag.name != u"link" && tag.name != u"meta";
                // An end table tag pairs first with unwrapped start tags, then with kept ones.
                // With 52 nested tables, the two past depth 50 are unwrapped, and the first two
                // </table> are dropped.
                if (tag.name == u"table") {
                    if (unwrappedTables > 0) {
                        --unwrappedTables;
                        keep = false;
                    } else if (tableDepth > 0) {
                        --tableDepth;
                    }
                }
                if (keep) {
                    out += QStringView(in).mid(i, tag.end - i);
                }
                i = tag.end;
            } else if (i + 2 >= n) {
                out += QStringLiteral("</");
                i = n;
            } else {
                // "</>" is ignored; "</" before anything else opens a bogus comment.
                const qsizetype close = in.indexOf(u'>', i + 2);
                i = close < 0 ? n : close + 1;
            }
            continue;
        }
        if (!IsAsciiAlpha(next)) {
            // Text. Before another '<' it is written as "&lt;": markup dropped from there on
            // ("<<?x>b") would otherwise leave it in front of a letter, a tag the next reading
            // would take.
            out += next == u'<' ? QStringLiteral("&lt;") : QStringLiteral("<");
            ++i;
            continue;
        }
        const Tag tag = ReadTag(in, i + 1);
        if (!tag.complete) {
            break;
        }
        TagVerdict verdict = JudgeTag(in, tag, report);
        if (verdict == TagVerdict::DropWithContent && tag.selfClosing) {
            verdict = TagVerdict::DropTag;  // an SVG <script/> has no content to skip
        }
        if (verdict == TagVerdict::DropWithContent) {
            // The content is skipped up to the matching end tag, which is read and skipped as
            // well. Without such a tag, the rest of the input is dropped.
            i = RawTextEnd(in, tag.end, tag.name);
            if (i < n) {
                const Tag end = ReadTag(in, i + 2);
                i = end.complete ? end.end : n;
            }
            continue;
        }
        // Only kept tables count toward the depth, so at most kMaxTableDepth kept tables nest.
        if (verdict == TagVerdict::Keep && tag.name == u"table") {
            if (tableDepth >= kMaxTableDepth) {
                ++unwrappedTables;
                verdict = TagVerdict::DropTag;
            } else {
                ++tableDepth;
            }
        }
        if (verdict == TagVerdict::DropTag) {
            i = tag.end;
            continue;
        }
        WriteStartTag(in, i, tag, out, report);
        i = tag.end;
        // Style content is filtered as CSS in element mode. Title and textarea content is written
        // with only '<' escaped, so no tag can start inside it. The end tag is handled on the next
        // round.
        if (tag.name == u"style") {
            const qsizetype end = RawTextEnd(in, i, tag.name);
            out += FilterMailCss(in.mid(i, end - i), true, report);
            i = end;
        } else if (tag.name == u"title" || tag.name == u"textarea") {
            const qsizetype end = RawTextEnd(in, i, tag.name);
            QString text = in.mid(i, end - i);
            text.replace(u'<', QStringLiteral("&lt;"));
            out += text;
            i = end;
        }
    }
    return out;
}

}  // namespace vp
