/*
 * Checks the translation tables through their lookup: which table a locale gets, which locales are
 * refused, how the interface language is chosen, and how texts read once counts and arguments are
 * filled in. Most tests come as a pair, a _data function whose rows QtTest feeds one at a time to
 * the function of the same name, which fetches them by column name. Many rows hold literal
 * translations, so changing a text quoted here means changing its row too. A lookup hands back a
 * table that its caller owns and must keep alive while calling it.
 */
#include "app/l10n/l10n_tests.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include "zorva/build_config.h"

#include <QHash>
#include <QTest>

#include <functional>
#include <optional>
#include <typeinfo>

namespace zorva {

namespace {

// Makes a new table for the code, owned by the caller; an unsupported code throws, as in the
// lookup itself.
std::unique_ptr<AppLocalizations> table(const char* code) { return lookupAppLocalizations(QString::fromLatin1(code)); }

}  // namespace

void AppLocalizationsTest::choosesTableByLanguageCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("localeName");
    // The concrete class's type name, which tells the tables apart even if localeName() were
    // wrong. Its spelling depends on the compiler, but both sides of the comparison come from the
    // same build.
    QTest::addColumn<QString>("variant");
    QTest::newRow("ru") << "ru"
                        << "ru" << typeid(AppLocalizationsRu).name();
    QTest::newRow("en_US") << "en_US"
                           << "en" << typeid(AppLocalizationsEn).name();
    QTest::newRow("pt_BR") << "pt_BR"
                           << "pt" << typeid(AppLocalizationsPt).name();
    // The region plays no part: Brazil and Portugal share one table.
    QTest::newRow("pt_PT") << "pt_PT"
                           << "pt" << typeid(AppLocalizationsPt).name();
    // Script and region are dropped, and the separator may be an underscore or a hyphen.
    QTest::newRow("zh_Hant_TW") << "zh_Hant_TW"
                                << "zh" << typeid(AppLocalizationsZh).name();
    QTest::newRow("zh-CN") << "zh-CN"
                           << "zh" << typeid(AppLocalizationsZh).name();
    // ISO 639 replaced "in" with "id" for Indonesian; the old code still has to find the table and
    // report the new name.
    QTest::newRow("retired in") << "in"
                                << "id" << typeid(AppLocalizationsId).name();
    QTest::newRow("retired in_ID") << "in_ID"
                                   << "id" << typeid(AppLocalizationsId).name();
    QTest::newRow("upper case") << "DE_de"
                                << "de" << typeid(AppLocalizationsDe).name();
    QTest::newRow("fa") << "fa_IR"
                        << "fa" << typeid(AppLocalizationsFa).name();
}

void AppLocalizationsTest::choosesTableByLanguageCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, localeName);
    QFETCH(QString, variant);
    QVERIFY(isSupportedAppLocale(locale));
    const auto t = lookupAppLocalizations(locale);
    QCOMPARE(t->localeName(), localeName);
    QCOMPARE(QString::fromLatin1(typeid(*t).name()), variant);
}

void AppLocalizationsTest::refusesUnsupportedLanguages_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("he") << "he";
    QTest::newRow("retired iw is he") << "iw";
    QTest::newRow("pl") << "pl";
    QTest::newRow("uk_UA") << "uk_UA";
    QTest::newRow("empty") << "";
}

void AppLocalizationsTest::refusesUnsupportedLanguages()
{
    QFETCH(QString, locale);
    QVERIFY(!isSupportedAppLocale(locale));
    try {
        lookupAppLocalizations(locale);
        // Reached only when nothing was thrown. QFAIL records the failure and returns from the
        // test; an exception of another type is not caught by the handler below.
        QFAIL("an unsupported language gave a table");
    } catch (const UnsupportedLocaleError& error) {
        const QString message = QString::fromStdString(error.what());
        // The message quotes the locale as it was passed, before any mapping: "iw" stays "iw".
        // What follows the closing quote is left open.
        QVERIFY2(message.startsWith(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"")
                                    + locale + QLatin1Char('"')),
                 qPrintable(message));
    }
}

void AppLocalizationsTest::resolvesInterfaceLanguageWithRussianFallback_data()
{
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("language");
    // An empty optional is a user without a stored choice; the system's languages are consulted in
    // that case.
    const std::optional<QString> none;
    QTest::newRow("stored choice wins") << std::optional<QString>(u"en"_qs) << QStringList{"de-DE"} << "en";
    QTest::newRow("stored region ignored") << std::optional<QString>(u"pt_BR"_qs) << QStringList{} << "pt";
    // A stored choice shuts out the system's list even when it is unsupported: xx gives ru,
    // although de is on the list.
    QTest::newRow("stored unsupported") << std::optional<QString>(u"xx"_qs) << QStringList{"de"} << "ru";
    // uk is skipped as unsupported, de is the first supported entry, and en after it is not
    // reached.
    QTest::newRow("system order") << none << QStringList{"uk-UA", "de-DE", "en-US"} << "de";
    QTest::newRow("system retired code") << none << QStringList{"in-ID"} << "id";
    QTest::newRow("system unsupported") << none << QStringList{"he-IL", "pl", "uk"} << "ru";
    QTest::newRow("nothing") << none << QStringList{} << "ru";
}

void AppLocalizationsTest::resolvesInterfaceLanguageWithRussianFallback()
{
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QStringList, system);
    QFETCH(QString, language);
    QCOMPARE(resolveAppLanguage(chosen, system), language);
}

void AppLocalizationsTest::listsSupportedLanguagesRussianFirst()
{
    // The order is part of the check, not just the contents; a new language must be added here,
    // and the 24 below raised with it.
    const QStringList expected{"ru", "en", "zh", "hi", "es", "ar", "bn", "pt", "ur", "id", "de", "ja",
                               "fr", "mr", "te", "tr", "ta", "vi", "ko", "it", "fa", "pa", "ha", "sk"};
    QCOMPARE(supportedAppLanguageCodes(), expected);
    const QList<QLocale> locales = supportedAppLocales();
    QCOMPARE(locales.size(), 24);
    QCOMPARE(locales.first().language(), QLocale::Russian);
    for (const QString& code : expected)
        QCOMPARE(table(code.toLatin1().constData())->localeName(), code);
}

void AppLocalizationsTest::choosesPluralForms_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Russian has three forms here. A last digit of 1 takes "поиск" and 2 to 4 take "поиска",
    // except in the teens; the rest take "поисков". So 21 goes with 1 and 22 with 2, while 11 and
    // 111 (111 mod 100 = 11) go with 5.
    QTest::newRow("ru 0") << "ru" << qint64(0) << u"0 поисков"_qs;
    QTest::newRow("ru 1") << "ru" << qint64(1) << u"1 поиск"_qs;
    QTest::newRow("ru 2") << "ru" << qint64(2) << u"2 поиска"_qs;
    QTest::newRow("ru 5") << "ru" << qint64(5) << u"5 поисков"_qs;
    QTest::newRow("ru 11") << "ru" << qint64(11) << u"11 поисков"_qs;
    QTest::newRow("ru 21") << "ru" << qint64(21) << u"21 поиск"_qs;
    QTest::newRow("ru 22") << "ru" << qint64(22) << u"22 поиска"_qs;
    QTest::newRow("ru 111") << "ru" << qint64(111) << u"111 поисков"_qs;
    QTest::newRow("en 0") << "en" << qint64(0) << u"0 searches"_qs;
    QTest::newRow("en 1") << "en" << qint64(1) << u"1 search"_qs;
    QTest::newRow("en 2") << "en" << qint64(2) << u"2 searches"_qs;
    // French puts 0 in "one"; Arabic's "zero", "two" and "few" fall back to "other" because
    // the Arabic texts supply only one and other.
    QTest::newRow("fr 0") << "fr" << qint64(0) << u"0 recherche"_qs;
    QTest::newRow("ar 0") << "ar" << qint64(0) << u"0 عمليات بحث"_qs;
    QTest::newRow("ar 2") << "ar" << qint64(2) << u"2 عمليات بحث"_qs;
    QTest::newRow("ar 1") << "ar" << qint64(1) << u"1 بحث"_qs;
    QTest::newRow("sk 1") << "sk" << qint64(1) << u"1 vyhľadávanie"_qs;
    QTest::newRow("sk 3") << "sk" << qint64(3) << u"3 vyhľadávaní"_qs;
}

void AppLocalizationsTest::choosesPluralForms()
{
    QFETCH(QString, language);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(lookupAppLocalizations(language)->analystSeamSearches(count), text);
}

// Every count shown beside a noun takes the noun's form for that count.
void AppLocalizationsTest::countsAgreeWithTheirNouns_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 subscriber") << "en"
                                  << "channelsSubscriberCount" << qint64(1) << u"1 subscriber"_qs;
    QTest::newRow("2 подписчика") << "ru"
                                  << "channelsSubscriberCount" << qint64(2) << u"2 подписчика"_qs;
    QTest::newRow("2 голоса") << "ru"
                              << "messengerPollVotes" << qint64(2) << u"2 голоса"_qs;
    QTest::newRow("1 vote") << "en"
                            << "messengerPollVotes" << qint64(1) << u"1 vote"_qs;
    QTest::newRow("2 темы") << "ru"
                            << "messengerTopicCount" << qint64(2) << u"2 темы"_qs;
    QTest::newRow("1 topic") << "en"
                             << "messengerTopicCount" << qint64(1) << u"1 topic"_qs;
    QTest::newRow("5 файлов") << "ru"
                              << "attachFileCount" << qint64(5) << u"5 файлов"_qs;
    QTest::newRow("1 participant") << "en"
                                   << "participantsCount" << qint64(1) << u"1 participant"_qs;
    QTest::newRow("21 участник") << "ru"
                                 << "participantsCount" << qint64(21) << u"21 участник"_qs;
    // In a banner the verb has to agree as well: "ждут" for 3 here, "awaits" for 1 in the next
    // row.
    QTest::newRow("3 заметки") << "ru"
                               << "notesConflictBanner" << qint64(3) << u"3 заметки ждут вашего решения"_qs;
    QTest::newRow("1 event") << "en"
                             << "calendarConflictBanner" << qint64(1) << u"1 event awaits your decision"_qs;
}

void AppLocalizationsTest::countsAgreeWithTheirNouns()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    using CountText = QString (AppLocalizations::*)(qint64) const;
    // A key used in a row has to be listed here, since value() gives a null member pointer for an
    // unknown one, which must not be called. The map is static, so it is built once for all rows.
    static const QHash<QString, CountText> keys{
        {u"channelsSubscriberCount"_qs, &AppLocalizations::channelsSubscriberCount},
        {u"messengerPollVotes"_qs, &AppLocalizations::messengerPollVotes},
        {u"messengerTopicCount"_qs, &AppLocalizations::messengerTopicCount},
        {u"attachFileCount"_qs, &AppLocalizations::attachFileCount},
        {u"participantsCount"_qs, &AppLocalizations::participantsCount},
        {u"notesConflictBanner"_qs, &AppLocalizations::notesConflictBanner},
        {u"calendarConflictBanner"_qs, &AppLocalizations::calendarConflictBanner},
    };
    const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(language);
    // unique_ptr has no ->* operator, hence get().
    QCOMPARE((texts.get()->*keys.value(key))(count), text);
}

void AppLocalizationsTest::sharesPluralFormsByCategory_data()
{
    // Whatever words a language uses, a count must take the same form as the reference count
    // of its category: the texts are the count followed by the form.
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("count");
    // A count known to be in the category that the row's name gives.
    QTest::addColumn<qint64>("sameFormAs");
    QTest::newRow("ru 21 one") << "ru" << qint64(21) << qint64(1);
    QTest::newRow("ru 2 few") << "ru" << qint64(2) << qint64(4);
    QTest::newRow("ru 11 many") << "ru" << qint64(11) << qint64(5);
    // French and Portuguese put 0 in "one".
    QTest::newRow("fr 0 one") << "fr" << qint64(0) << qint64(1);
    QTest::newRow("pt 0 one") << "pt" << qint64(0) << qint64(1);
    // Arabic supplies only one and other, so "zero", "two", "few" and "many" fall back to other.
    QTest::newRow("ar 0 other") << "ar" << qint64(0) << qint64(100);
    // 100 is in Arabic's "other" by the plural rules themselves (100 mod 100 = 0), so it can serve
    // as the reference; 2, 3 and 11 come from "two", "few" and "many".
    QTest::newRow("ar 2 other") << "ar" << qint64(2) << qint64(100);
    QTest::newRow("ar 3 other") << "ar" << qint64(3) << qint64(100);
    QTest::newRow("ar 11 other") << "ar" << qint64(11) << qint64(100);
    // Slovak's "few" (2 to 4) falls back to other.
    QTest::newRow("sk 2 other") << "sk" << qint64(2) << qint64(5);
    QTest::newRow("sk 4 other") << "sk" << qint64(4) << qint64(5);
    QTest::newRow("de 0 other") << "de" << qint64(0) << qint64(2);
}

void AppLocalizationsTest::sharesPluralFormsByCategory()
{
    QFETCH(QString, language);
    QFETCH(qint64, count);
    QFETCH(qint64, sameFormAs);
    const auto table = lookupAppLocalizations(language);
    // Cuts the count off the front so that texts for different counts can be compared: "0 fichier"
    // and "1 fichier" both leave " fichier".
    const auto form = [&](qint64 n) {
        const QString text = table->analystSeamFiles(n);
        const QString digits = QString::number(n);
        // A text that does not start with its count is marked, so it cannot equal one that does.
        return text.startsWith(digits) ? text.mid(digits.size()) : u"<no leading count> "_qs + text;
    };
    QCOMPARE(form(count), form(sameFormAs));
}

void AppLocalizationsTest::formatsArguments_data()
{
    using Format = std::function<QString(const AppLocalizations&)>;
    QTest::addColumn<QString>("language");
    // The rows hold callables because the methods differ in the number and types of their
    // arguments. The alias must name the same type here and in the test that fetches it.
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("text argument") << "en" << Format([](const auto& t) { return t.inviteSent(u"ann@example.org"_qs); })
                                   << u"Invitation sent to ann@example.org"_qs;
    QTest::newRow("text argument ru") << "ru"
                                      << Format([](const auto& t) { return t.inviteSent(u"ann@example.org"_qs); })
                                      << u"Приглашение отправлено на ann@example.org"_qs;
    QTest::newRow("integer argument") << "en" << Format([](const auto& t) { return t.chatUploading(100); })
                                      << u"Uploading… 100%"_qs;
    // The sign is kept and the number is not clamped to 0.
    QTest::newRow("negative integer") << "en" << Format([](const auto& t) { return t.minutesAgo(-5); })
                                      << u"-5 min ago"_qs;
    // No group separators and no Persian digits, even at seven places.
    QTest::newRow("integer in Persian is ASCII")
        << "fa" << Format([](const auto& t) { return t.selectedCount(1234567); }) << u"1234567 انتخاب شد"_qs;
    QTest::newRow("text then integer") << "en"
                                       << Format([](const auto& t) { return t.groupCallBannerSummary(u"Ann"_qs, 3); })
                                       << u"Group: Ann + 3"_qs;
    QTest::newRow("two texts, both empty")
        << "en" << Format([](const auto& t) { return t.roleChangedTo(QString(), QString()); }) << u" is now "_qs;
    // One argument fills two places, so an empty one leaves two gaps: "this is 's" and the double
    // space after "twin.".
    QTest::newRow("argument twice")
        << "en" << Format([](const auto& t) { return t.aiTwinPromptHint(QString()); })
        << u"Hi, this is 's AI voice twin.  couldn't pick up right now. Tell me who's calling and what it's "
           u"about — I'll pass it on."_qs;
    // Braces and %1 inside an argument must come through untouched; filling the text in repeated
    // passes could take them for placeholders.
    QTest::newRow("argument kept as is") << "en" << Format([](const auto& t) {
        return t.errorWithMessage(u"Error: {x} %1"_qs);
    }) << u"Error: Error: {x} %1"_qs;
    // The line break is real, and the space and slash in the link are not percent-encoded.
    QTest::newRow("two lines, nothing escaped")
        << "en" << Format([](const auto& t) { return t.profileAddMeShare(u"a b/c"_qs); })
        << u"Add me in Zorva ID!\nzorvaid://user/a b/c"_qs;
    QTest::newRow("version") << "de" << Format([](const auto& t) { return t.version(u"1.2"_qs); })
                             << u"Zorva ID v1.2"_qs;
    QTest::newRow("version in Persian") << "fa" << Format([](const auto& t) { return t.version(u"1.2"_qs); })
                                        << u"Zorva ID نسخه 1.2"_qs;
    QTest::newRow("argument inside the text")
        << "de" << Format([](const auto& t) { return t.daysAgo(3); }) << u"Vor 3 Tagen"_qs;
    QTest::newRow("ASCII digits inside Arabic")
        << "ar" << Format([](const auto& t) { return t.minutesAgo(5); }) << u"منذ 5 دقيقة"_qs;
    // The French rule puts 0 in "one"; Arabic has only one and other, so every count but 1
    // takes other.
    QTest::newRow("fr plural 0") << "fr" << Format([](const auto& t) { return t.analystSeamFiles(0); })
                                 << u"0 fichier"_qs;
    QTest::newRow("fr plural 2") << "fr" << Format([](const auto& t) { return t.analystSeamFiles(2); })
                                 << u"2 fichiers"_qs;
    QTest::newRow("ar plural 1") << "ar" << Format([](const auto& t) { return t.analystSeamFiles(1); }) << u"1 ملف"_qs;
    QTest::newRow("ar plural 0") << "ar" << Format([](const auto& t) { return t.analystSeamFiles(0); })
                                 << u"0 ملفات"_qs;
    QTest::newRow("ar plural 2") << "ar" << Format([](const auto& t) { return t.analystSeamFiles(2); })
                                 << u"2 ملفات"_qs;
    QTest::newRow("ar plural 11") << "ar" << Format([](const auto& t) { return t.analystSeamFiles(11); })
                                  << u"11 ملفات"_qs;
    QTest::newRow("presence ru") << "ru" << Format([](const auto& t) { return t.presenceLastSeenMinutesAgo(7); })
                                 << u"был(а) в сети 7 мин назад"_qs;
}

void AppLocalizationsTest::formatsArguments()
{
    using Format = std::function<QString(const AppLocalizations&)>;
    QFETCH(QString, language);
    QFETCH(Format, format);
    QFETCH(QString, text);
    QCOMPARE(format(*lookupAppLocalizations(language)), text);
}

void AppLocalizationsTest::returnsPlainTextsWithoutCopying()
{
    const auto ru = table("ru");
    // Two calls kept in two objects, so that their buffers can be compared below. constData() is
    // used there since data() could detach and copy, which would spoil the comparison.
    const QString first = ru->cancel();
    const QString second = ru->cancel();
    QCOMPARE(first, u"Отмена"_qs);
    // Both refer to the table's static text: nothing was copied or allocated.
    QCOMPARE(first.constData(), second.constData());
    // The trailing underscore is there because delete and register are C++ keywords.
    QCOMPARE(table("en")->delete_(), u"Delete"_qs);
    QCOMPARE(table("en")->register_(), u"Create Account"_qs);
    QCOMPARE(table("en")->notesEmptyHint(), u"Press mic for dictation\nor + for manual entry"_qs);
}

void AppLocalizationsTest::keepsFixedTextsAcrossLanguages()
{
    const auto en = table("en");
    const auto ru = table("ru");
    // Built from data and size, so no closing zero byte is relied on. The expected titles follow
    // the build's own mail domain and hold whichever one is configured.
    const QString domain = QString::fromUtf8(build::kMailDomain.data(), qsizetype(build::kMailDomain.size()));
    QCOMPARE(en->mailNoAccountTitle(), QStringLiteral("Choose your @%1 address").arg(domain));
    QCOMPARE(ru->mailNoAccountTitle(), QStringLiteral("Выберите ваш адрес @%1").arg(domain));
    // Covers English and Russian too: the two fixed texts must be the same in all the tables,
    // while the voice message shares just its opening.
    for (const QString& code : supportedAppLanguageCodes()) {
        const auto t = lookupAppLocalizations(code);
        QCOMPARE(t->informerBotTitle(), u"Informer"_qs);
        QCOMPARE(t->aiTwinLabel(), u"AI"_qs);
        QVERIFY(t->chatVoiceMessage().startsWith(u"🎤 "_qs));
        // Texts once left English outside Russian read in each language now.
        if (code != u"en") {
            // Being different from the English text is all that is asked, so this shows that a
            // translation exists, not that it is right. A failure prints the language code.
            QVERIFY2(t->deviceApprovalTitle() != en->deviceApprovalTitle(), qPrintable(code));
            QVERIFY2(t->mailTitle() != en->mailTitle(), qPrintable(code));
        }
    }
}

void AppLocalizationsTest::looksUpTextsByKeyName_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "ru"
                           << "errorGeneral" << QString() << u"Произошла ошибка. Попробуйте ещё раз."_qs;
    // This row and the next take the two ends of the key list, where a search is most apt to miss
    // by one.
    QTest::newRow("first key") << "en"
                               << "aboutMeAddTag" << QString() << u"Add tag..."_qs;
    QTest::newRow("last key") << "en"
                              << "voiceYourName" << QString() << u"Your name"_qs;
    QTest::newRow("one argument") << "ru"
                                  << "inviteSent" << u"a@b.c"_qs << u"Приглашение отправлено на a@b.c"_qs;
    QTest::newRow("keyword key") << "en"
                                 << "delete" << QString() << u"Delete"_qs;
    // One letter short of errorGeneral: a key must match as a whole.
    QTest::newRow("unknown") << "en"
                             << "errorGenera" << QString() << QString();
    // A lookup by name serves texts with no argument or one text argument. Keys that need two
    // arguments or a count give an empty string, even when the argument could be read as a number.
    QTest::newRow("two arguments") << "en"
                                   << "roleChangedTo" << u"x"_qs << QString();
    QTest::newRow("plural") << "en"
                            << "analystSeamFiles" << u"2"_qs << QString();
}

void AppLocalizationsTest::looksUpTextsByKeyName()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, argument);
    QFETCH(QString, text);
    // An unknown or unsuitable key gives an empty text rather than an exception. QCOMPARE holds a
    // null and an empty QString equal, so the rows do not tell the two apart.
    QCOMPARE(lookupAppLocalizations(language)->textForKey(key, argument), text);
}

}  // namespace zorva
