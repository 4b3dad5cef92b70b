#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vp::mime {

// Plain text made from an HTML document by libxml2's HTML parser: block elements become line
// breaks, entities are decoded, white space collapses as a browser shows it (kept inside
// <pre>), and the head, scripts and styles are dropped. The walk is iterative, so deeply
// nested or unclosed elements cost time in proportion to their number, never stack.
QString HtmlToText(const QString& html);

// The charset an HTML document names for itself in its head, by <meta charset="..."> or
// <meta http-equiv="Content-Type" content="text/html; charset=...">, looked for in its first
// 4096 bytes as a browser does; empty when it names none.
QByteArray HtmlDeclaredCharset(QByteArrayView html);

}  // namespace vp::mime
