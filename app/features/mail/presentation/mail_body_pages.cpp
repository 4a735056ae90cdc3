/*
 * Cuts a text into pages by storing start and end offsets only, so page() is a view that needs the
 * same, still living text.
 */
#include "app/features/mail/presentation/mail_body_pages.h"

#include <algorithm>

namespace zorva {

MailBodyPages MailBodyPages::of(const QString& text, qsizetype pageChars)
{
    MailBodyPages pages;
    // With one character per page, stepping back from a surrogate pair would cut at `start` again
    // and loop forever; two leave at least one character of progress.
    pageChars = std::max<qsizetype>(pageChars, 2);
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (true) {
        if (size - start <= pageChars) {
            pages.starts_ << start;
            pages.ends_ << size;
            return pages;
        }
        const qsizetype limit = start + pageChars;
        // The last break that leaves the next page at most a page away.
        const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), limit);
        // The search includes the character at `limit`, so a full page followed directly by a
        // break stays whole.
        if (newline >= start) {
            const qsizetype end = newline > start && text.at(newline - 1) == QLatin1Char('\r') ? newline - 1 : newline;
            pages.starts_ << start;
            pages.ends_ << end;
            start = newline + 1;
            continue;
        }
        qsizetype cut = limit;
        if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
            --cut;
        pages.starts_ << start;
        pages.ends_ << cut;
        start = cut;
    }
}

QStringView MailBodyPages::page(const QString& text, qsizetype index) const
{
    return QStringView(text).mid(starts_.at(index), ends_.at(index) - starts_.at(index));
}

}  // namespace zorva
