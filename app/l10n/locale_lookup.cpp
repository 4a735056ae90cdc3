/*
 * Cuts a locale name down to a bare language code and uses it to pick a text table, the interface
 * language or the layout direction. Every public function goes through appLanguageCodeOf, so
 * "iw_IL" and "he" are treated alike. An unsupported name makes lookupAppLocalizations throw,
 * while resolveAppLanguage falls back to the first supported code.
 */
#include "app/l10n/locale_lookup.h"

namespace zorva {

namespace {

struct RetiredCode {
    QStringView retired;
    QStringView current;
};

constexpr RetiredCode kRetiredCodes[] = {
    {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"},
};

// Used only in the error text: "de-AT" is shown as "de_AT".
QString localeText(QStringView localeName)
{
    QString text = localeName.toString();
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    return text;
}

}  // namespace

// Keeps what stands before the first "_", "-", "." or "@", in lower case: "IW-il" gives "iw" and
// then "he". An empty name gives an empty code.
QString appLanguageCodeOf(QStringView localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'_' && localeName[end] != u'-' && localeName[end] != u'.'
           && localeName[end] != u'@')
        ++end;
    // Lower case comes first because the retired codes are compared exactly.
    const QString code = localeName.left(end).toString().toLower();
    for (const RetiredCode& alias : kRetiredCodes) {
        if (code == alias.retired)
            return alias.current.toString();
    }
    return code;
}

bool isSupportedAppLocale(QStringView localeName)
{
    return supportedAppLanguageCodes().contains(appLanguageCodeOf(localeName));
}

bool isSupportedAppLocale(const QLocale& locale) { return isSupportedAppLocale(locale.name()); }

std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName)
{
    // A null table means the code isn't supported and leads to the exception below.
    if (auto table = createAppLocalizations(appLanguageCodeOf(localeName)))
        return table;
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                       "This is a fault in the generation of the localization table; please report it.")
            .arg(localeText(localeName))
            .toStdString());
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    return lookupAppLocalizations(locale.name());
}

QString resolveAppLanguage(const std::optional<QString>& chosen, const QStringList& systemPreferred)
{
    // A choice replaces the system list entirely, so an unsupported choice goes straight to the
    // fallback without trying the system languages.
    const QStringList candidates = chosen ? QStringList{*chosen} : systemPreferred;
    for (const QString& candidate : candidates) {
        const QString code = appLanguageCodeOf(candidate);
        if (supportedAppLanguageCodes().contains(code))
            return code;
    }
    // Needs at least one supported code; an empty list has no first element.
    return supportedAppLanguageCodes().constFirst();
}

Qt::LayoutDirection appLayoutDirectionOf(QStringView languageCode)
{
    const QString code = appLanguageCodeOf(languageCode);
    return code == u"ar" || code == u"ur" || code == u"fa" ? Qt::RightToLeft : Qt::LeftToRight;
}

}  // namespace zorva
