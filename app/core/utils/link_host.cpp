/*
 * Gives hosts an ASCII form and judges whether a host imitates another. The judgement converts the
 * host to ACE and back to Unicode, so a punycode host and its Unicode spelling meet the same
 * tests, then checks each non-ASCII label on its own with a per-thread ICU checker. If the
 * conversion or ICU fails, the host counts as deceptive.
 */
#include "app/core/utils/link_host.h"

#include <QUrl>

#include <unicode/uspoof.h>

#include <memory>
#include <vector>

namespace zorva {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

struct SpoofCheckerDeleter {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};
using SpoofChecker = std::unique_ptr<USpoofChecker, SpoofCheckerDeleter>;

// One checker per thread: ICU's checker may be shared for checks, but opening it is the costly
// part and a thread-local copy needs no lock.
USpoofChecker* spoofChecker()
{
    // Runs once per thread, on first use. A failed opening is kept as null, so that thread does
    // not retry and the hosts that need the checker count as deceptive.
    thread_local SpoofChecker checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        SpoofChecker opened(uspoof_open(&status));
        if (U_FAILURE(status))
            return SpoofChecker();
        uspoof_setChecks(opened.get(),
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_CHAR_LIMIT | USPOOF_MIXED_NUMBERS
                             | USPOOF_HIDDEN_OVERLAY,
                         &status);
        uspoof_setRestrictionLevel(opened.get(), USPOOF_HIGHLY_RESTRICTIVE);
        return U_FAILURE(status) ? SpoofChecker() : std::move(opened);
    }();
    return checker.get();
}

bool isDeceptiveLabel(USpoofChecker* checker, const QString& label)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* text = reinterpret_cast<const UChar*>(label.utf16());
    const auto length = int32_t(label.size());
    if (uspoof_check2(checker, text, length, nullptr, &status) != 0 || U_FAILURE(status))
        return true;
    // A label whose look-alike skeleton is ASCII reads as an ASCII label it is not.
    std::vector<UChar> skeleton(size_t(length) * 4 + 16);
    status = U_ZERO_ERROR;
    const int32_t skeletonLength =
        uspoof_getSkeleton(checker, 0, text, length, skeleton.data(), int32_t(skeleton.size()), &status);
    // A skeleton that outgrows the buffer is reported as an error and so lands here; a label of 10
    // units has room for 56.
    if (U_FAILURE(status))
        return true;
    return isAscii(QStringView(reinterpret_cast<const char16_t*>(skeleton.data()), skeletonLength));
}

}  // namespace

QString asciiHost(const QString& host)
{
    if (isAscii(host))
        return host;
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host : QString::fromLatin1(ace);
}

bool isDeceptiveHost(const QString& host)
{
    if (isAscii(host)) {
        // Punycode may hide the same letters.
        if (!host.contains(QLatin1String("xn--"), Qt::CaseInsensitive))
            return false;
    }
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return true;
    // Without this option Qt keeps labels under unlisted top-level domains in punycode, and the
    // loop below would skip them as ASCII.
    const QString unicode = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist);
    USpoofChecker* checker = spoofChecker();
    if (!checker)
        return true;
    for (const QString& label : unicode.split(QLatin1Char('.'))) {
        if (isAscii(label))
            continue;
        if (isDeceptiveLabel(checker, label))
            return true;
    }
    return false;
}

}  // namespace zorva
