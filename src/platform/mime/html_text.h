#pragma once

#include <QString>

namespace vp::mime {

// Plain text made from an HTML document by libxml2's HTML parser: block elements become line
// breaks, entities are decoded, white space collapses as a browser shows it (kept inside
// <pre>), and the head, scripts and styles are dropped. The walk is iterative, so deeply
// nested or unclosed elements cost time in proportion to their number, never stack.
QString HtmlToText(const QString& html);

}  // namespace vp::mime
