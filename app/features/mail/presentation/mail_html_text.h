#pragma once

#include <QString>

#include <optional>

namespace zorva {

// The readable text of a mail's HTML body, for a message that has no plain body. Nothing of the
// HTML is ever rendered, so nothing in it loads or runs: scripts, styles, the head, embedded
// frames and objects go with their content; images go; a link keeps its text and, when it points
// to an http or https address other than its text, that address in brackets after it (any other
// scheme, "javascript:" for one, is dropped). Paragraphs, headings, line breaks, list items and
// table rows become line breaks, other runs of white space one space (a <pre> block keeps its
// own), character references are decoded. One pass over the text, so a body of megabytes costs
// its length; safe off the UI thread.
QString mailHtmlToText(const QString& html);

// What the reader shows as a message's body: the plain text, or, when that holds nothing but
// white space, the text of the HTML body.
QString mailBodyText(const QString& text, const std::optional<QString>& html);

}  // namespace zorva
