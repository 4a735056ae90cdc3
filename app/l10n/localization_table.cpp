/*
 * Serves the texts of one language from static arrays: a slot number selects a span, and the span
 * selects a piece of one shared blob. Plain texts are returned over that blob, while formatted
 * ones are assembled with their arguments in place of marker characters. Plural texts first turn a
 * count into a category through ICU's rules, which are cached for the process, then take the
 * matching slot and go through the same formatting.
 */
#include "app/l10n/localization_table.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QMutex>

#include <array>
#include <memory>

namespace zorva {

namespace {

// The values are offsets into the six spans of a plural key and indexes into kCategoryNames, so
// the order must match both. kCategoryCount has to stay last.
enum PluralCategory { kZero, kOne, kTwo, kFew, kMany, kOther, kCategoryCount };

constexpr std::array<const char16_t*, kCategoryCount> kCategoryNames{u"zero", u"one",  u"two",
                                                                     u"few",  u"many", u"other"};

// ICU builds plural rules from its locale data; build them once per language and keep them for
// the life of the process. Tables are read on the UI thread, the lock only keeps this honest.
const icu::PluralRules* pluralRulesFor(const QString& languageCode)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> rules;
    // Held while the rules are built too, so two threads cannot build the same language twice.
    QMutexLocker lock(&mutex);
    auto it = rules.constFind(languageCode);
    if (it != rules.constEnd())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::PluralRules> made(
        icu::PluralRules::forLocale(icu::Locale(languageCode.toLatin1().constData()), status));
    // A failure is stored as a null entry, so it is not tried again on later calls and
    // categoryOf() uses its simple one-or-other rule.
    if (U_FAILURE(status))
        made.reset();
    // Entries are never removed, and a growing hash moves only the shared pointers, so the raw
    // pointer returned stays valid.
    rules.insert(languageCode, made);
    return made.get();
}

PluralCategory categoryOf(const QString& languageCode, qint64 count)
{
    const icu::PluralRules* rules = pluralRulesFor(languageCode);
    if (!rules)
        return count == 1 ? kOne : kOther;
    // In Russian, for example, 21 gives "one", 3 gives "few" and 5 gives "many". A double holds
    // whole numbers exactly up to 2^53.
    const icu::UnicodeString keyword = rules->select(static_cast<double>(count));
    for (int c = 0; c < kCategoryCount; ++c) {
        if (keyword == icu::UnicodeString(kCategoryNames[c]))
            return static_cast<PluralCategory>(c);
    }
    return kOther;
}

}  // namespace

LocalizationTable::FormatArg::FormatArg(qint64 number)
{
    // Plain ASCII digits in every language: no grouping, no native digits.
    char16_t reversed[24];
    int n = 0;
    const bool negative = number < 0;
    // Negating after the cast to unsigned avoids overflow for the smallest qint64, whose magnitude
    // 2^63 does not fit a signed value.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(number) : static_cast<quint64>(number);
    // Runs at least once, so zero is written as "0". Digits come out last first: -45 is stored as
    // "54" and then copied backwards after the sign.
    do {
        reversed[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // Leaving -1 behind makes view() return the digits instead of the text.
    m_length = 0;
    if (negative)
        m_digits[m_length++] = u'-';
    while (n > 0)
        m_digits[m_length++] = reversed[--n];
}

QString LocalizationTable::localeName() const
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(m_data.code),
                                static_cast<qsizetype>(std::char_traits<char16_t>::length(m_data.code)));
}

QString LocalizationTable::pluralCategory(qint64 count) const
{
    const char16_t* name = kCategoryNames[categoryOf(localeName(), count)];
    return QString::fromRawData(reinterpret_cast<const QChar*>(name),
                                static_cast<qsizetype>(std::char_traits<char16_t>::length(name)));
}

QStringView LocalizationTable::slotView(int slot) const
{
    // A slot out of range and a slot without a text both give an empty view, so callers need no
    // check of their own.
    if (slot < 0 || slot >= m_data.slotCount || m_data.spans[slot].length < 0)
        return {};
    const l10n::TextSpan& span = m_data.spans[slot];
    return QStringView(m_data.blob + span.offset, span.length);
}

QString LocalizationTable::text(int slot) const
{
    const QStringView view = slotView(slot);
    return QString::fromRawData(reinterpret_cast<const QChar*>(view.data()), view.size());
}

QString LocalizationTable::format(int slot, std::initializer_list<FormatArg> args) const
{
    const QStringView pattern = slotView(slot);
    const FormatArg* first = args.begin();
    const int argCount = static_cast<int>(args.size());
    auto argAt = [&](char16_t marker) -> QStringView {
        // U+0001 stands for index 0. A marker without an argument is replaced by nothing.
        const int index = marker - 1;
        return index < argCount ? first[index].view() : QStringView();
    };
    // The upper bound stays below the line feed, U+000A, which is ordinary text.
    auto isMarker = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 8; };

    // Measures the result first so that it is allocated once: six plain characters, one marker and
    // a three-character argument give 9.
    qsizetype size = 0;
    for (QChar c : pattern)
        size += isMarker(c) ? argAt(c.unicode()).size() : 1;
    QString result;
    result.reserve(size);
    qsizetype literalStart = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (!isMarker(pattern[i]))
            continue;
        // Copies the plain run before the marker. Inserted arguments are not scanned, so marker
        // characters inside them stay as they are.
        result.append(pattern.mid(literalStart, i - literalStart));
        result.append(argAt(pattern[i].unicode()));
        literalStart = i + 1;
    }
    result.append(pattern.mid(literalStart));
    return result;
}

QString LocalizationTable::plural(int pluralIndex, qint64 count) const
{
    // With 100 keys, plural key 2 starts at 100 + 2 * 6 = 112, and its "few" text is slot 115.
    const int base = m_data.keyCount + pluralIndex * kCategoryCount;
    auto has = [&](PluralCategory c) {
        const int slot = base + c;
        return slot < m_data.slotCount && m_data.spans[slot].length >= 0;
    };
    PluralCategory chosen = kOther;
    // A count of 1 takes the "one" text whenever there is one, even in a language such as
    // Japanese, whose rules put 1 under "other".
    if (count == 1 && has(kOne)) {
        chosen = kOne;
    } else {
        // A category without a text falls back to "other", except that "two" tries "few" first.
        const PluralCategory category = categoryOf(localeName(), count);
        if (has(category))
            chosen = category;
        else if (category == kTwo && has(kFew))
            chosen = kFew;
    }
    return format(base + chosen, {FormatArg(count)});
}

}  // namespace zorva
