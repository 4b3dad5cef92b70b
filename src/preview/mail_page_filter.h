#pragma once

#include <QString>

namespace vp {

// What the filter took out of a page, for the preview to tell the user.
struct MailPageFilterReport {
    int remotePictures = 0;    // pictures and backgrounds that would have come from elsewhere
    int otherRemoteLoads = 0;  // stylesheets, fonts, frames, media, refreshes, form targets...
};

// Makes the HTML of a mail body safe to hand to the preview's browser before it gets there:
// whatever would load from elsewhere, run, navigate or take the focus is dropped, and
// everything else is copied as it was, byte for byte, so that ordinary mail looks the same.
//
// The filter reads the markup with the HTML tokenizer's own rules (tags, quoted attributes,
// comments, raw text of style and script) and decides per tag:
// - dropped with their content: script, iframe, noembed, noframes (nothing a mail needs runs or
//   frames another page; fallback content of frames is never shown);
// - dropped as tags, content kept: object, embed, applet, param, frame, frameset, portal,
//   fencedframe, base, meta refresh and other meta http-equiv except content type and language,
//   link other than a stylesheet that is part of the message, SVG animations of a link;
// - attributes dropped: on* handlers, action/formaction, ping, autofocus, autoplay, srcdoc, and
//   any address attribute (src, srcset, poster, background, href of a picture...) that is not
//   part of the message (cid:, data:, a relative name, a #fragment); link href that could run
//   (javascript:, data:, file: ...);
// - style sheets and style attributes: @import rules dropped, url() and image-set() addresses
//   that are not part of the message replaced by none.
// Tables nested more than 50 deep are unwrapped below that depth (their content stays): deeper
// nesting only ever comes from hostile mail, and takes the browser's renderer down.
// Comments and DOCTYPEs are dropped (the browser shows neither). Text inside title, textarea and
// style never carries a tag through: a '<' in it is written as a reference or CSS escape.
QString FilterMailPage(const QString& html, MailPageFilterReport* report = nullptr);

// The style sheet part of the filter, for a style element's text (inElement: a '<' is escaped so
// the text can never close or open a tag) or a style attribute's value.
QString FilterMailCss(const QString& css, bool inElement, MailPageFilterReport* report = nullptr);

}  // namespace vp
