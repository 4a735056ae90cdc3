#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace zorva {

// A mail body cut into pages for the screen, so that a body of megabytes never reaches the text
// view whole: the view takes one page at a time. A page ends at the last line break within
// `pageChars` characters, which is left out of it (a "\r" before it too), so that pages join
// line by line; a line longer than a page is cut at the page's length (never inside a surrogate
// pair), and the screen shows the rest on a new line. Cutting is plain arithmetic over the text,
// safe on any thread.
class MailBodyPages {
public:
    static constexpr qsizetype kPageChars = 50000;

    MailBodyPages() = default;
    static MailBodyPages of(const QString& text, qsizetype pageChars = kPageChars);

    // At least one page, empty for an empty body.
    qsizetype count() const { return starts_.size(); }
    // Page `index` of the `text` the pages were cut from.
    QStringView page(const QString& text, qsizetype index) const;

private:
    QList<qsizetype> starts_;
    QList<qsizetype> ends_;
};

}  // namespace zorva
