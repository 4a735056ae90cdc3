// The settings hub's rules as tables: the password checks, the wake-phrase marks and the labels of
// stored values, and how a failed password change reads.
#include "app/core/api/api_exception.h"
#include "app/features/settings/domain/settings_choices.h"
#include "app/l10n/app_localizations.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace zorva;

// Each test function is fed by the slot of the same name ending in _data: Qt Test runs that one
// first to build the table, then calls the function once per row. Column names in addColumn and
// QFETCH must match in text and type, since they are looked up at run time. A new case is usually
// just a new row, with its values in column order.
class SettingsChoicesTest : public QObject {
    Q_OBJECT

private slots:
    void passwordChecksApplyInOrder_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("expected");
        const int incomplete = int(PasswordCheck::Incomplete), mismatch = int(PasswordCheck::Mismatch),
                  weak = int(PasswordCheck::TooWeak), ready = int(PasswordCheck::Ready);
        // Three rows leave one field empty each. In the second and third the new password and its
        // confirmation also differ, so they would read Mismatch if the emptiness check did not
        // come first.
        QTest::newRow("empty current") << ""
                                       << "abcdefg1"
                                       << "abcdefg1" << incomplete;
        QTest::newRow("empty new") << "old"
                                   << ""
                                   << "abcdefg1" << incomplete;
        QTest::newRow("empty confirmation") << "old"
                                            << "abcdefg1"
                                            << "" << incomplete;
        // Letter and digit are both there and the length is one short of 8, so length alone
        // decides. The next two rows have the length but lack one kind of character.
        QTest::newRow("7 characters with letter and digit") << "old"
                                                            << "abcdef1"
                                                            << "abcdef1" << weak;
        QTest::newRow("8 letters") << "old"
                                   << "abcdefgh"
                                   << "abcdefgh" << weak;
        QTest::newRow("8 digits") << "old"
                                  << "12345678"
                                  << "12345678" << weak;
        QTest::newRow("8 with letter and digit") << "old"
                                                 << "abcdefg1"
                                                 << "abcdefg1" << ready;
        // Nine characters with digits among them, yet none in A-Z or a-z, so the pattern's letter
        // lookahead fails.
        QTest::newRow("non-Latin letters do not count") << "old"
                                                        << "пароль123"
                                                        << "пароль123" << weak;
        // "short" has 5 characters and no digit and would be TooWeak on its own; because it
        // differs from "other", it stops at the earlier comparison.
        QTest::newRow("mismatch before strength") << "old"
                                                  << "short"
                                                  << "other" << mismatch;
        QTest::newRow("mismatch of strong ones") << "old"
                                                 << "abcdefg1"
                                                 << "abcdefg2" << mismatch;
    }
    void passwordChecksApplyInOrder()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(int, expected);
        QCOMPARE(int(checkPasswordChange(current, next, confirmation)), expected);
    }

    void failedPasswordChangeReads_data()
    {
        // Status and body are optional, so a row can stand for a reply without a body or for no
        // reply at all.
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<std::optional<QJsonObject>>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using Kind = PasswordChangeFailure::Kind;
        const QJsonObject twoMessages{{"message", QJsonArray{"too short", "needs a digit"}}};
        QTest::newRow("401 wrong current") << std::optional<int>(401) << std::optional<QJsonObject>(QJsonObject{})
                                           << int(Kind::WrongCurrentPassword) << QString();
        QTest::newRow("400 list joined") << std::optional<int>(400) << std::optional<QJsonObject>(twoMessages)
                                         << int(Kind::ServerText) << QStringLiteral("too short, needs a digit");
        QTest::newRow("400 text") << std::optional<int>(400)
                                  << std::optional<QJsonObject>(QJsonObject{{"message", "weak"}})
                                  << int(Kind::ServerText) << QStringLiteral("weak");
        QTest::newRow("400 number in its text form")
            << std::optional<int>(400) << std::optional<QJsonObject>(QJsonObject{{"message", 7}})
            << int(Kind::ServerText) << QStringLiteral("7");
        // The body is there but has no "message" key; the next row has no body. Both take the same
        // branch to TooWeak with an empty text.
        QTest::newRow("400 without message")
            << std::optional<int>(400) << std::optional<QJsonObject>(QJsonObject{{"error", "x"}}) << int(Kind::TooWeak)
            << QString();
        QTest::newRow("400 without body")
            << std::optional<int>(400) << std::optional<QJsonObject>() << int(Kind::TooWeak) << QString();
        QTest::newRow("500") << std::optional<int>(500) << std::optional<QJsonObject>() << int(Kind::Failed)
                             << QString();
        QTest::newRow("no answer") << std::optional<int>() << std::optional<QJsonObject>() << int(Kind::Failed)
                                   << QString();
    }
    void failedPasswordChangeReads()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(std::optional<QJsonObject>, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const PasswordChangeFailure failure = classifyPasswordChangeFailure(ApiException(status, "m", body));
        QCOMPARE(int(failure.kind), kind);
        QCOMPARE(failure.serverText, text);
        // An exception that is no ApiException fails the cast and reads as Failed. This does not
        // depend on the row, so it simply repeats with each one.
        QCOMPARE(int(classifyPasswordChangeFailure(std::runtime_error("x")).kind),
                 int(PasswordChangeFailure::Kind::Failed));
    }

    void wakePhraseMarks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<int>("marked");  // -1: none
        QTest::addColumn<bool>("custom");
        // An empty stored phrase is not custom, so the mark follows the effective phrase: its
        // position among the presets, 0 for the Russian one here and 1 for the English one in the
        // next row.
        QTest::newRow("nothing stored, ru") << ""
                                            << "Привет, Зорва" << 0 << false;
        QTest::newRow("nothing stored, en") << ""
                                            << "Hello Zorva" << 1 << false;
        // A preset is found by its text and not by a language, so position 1 stays marked whatever
        // language the interface has.
        QTest::newRow("chosen preset keeps its mark in ru") << "Hello Zorva"
                                                            << "Hello Zorva" << 1 << false;
        QTest::newRow("custom phrase marks none") << "Окей Зорва"
                                                  << "Окей Зорва" << -1 << true;
    }
    void wakePhraseMarks()
    {
        QFETCH(QString, stored);
        QFETCH(QString, effective);
        QFETCH(int, marked);
        QFETCH(bool, custom);
        // No mark is an empty optional; -1 can stand for it because a real index is never
        // negative.
        QCOMPARE(markedWakePreset(stored, effective).value_or(-1), marked);
        QCOMPARE(isCustomWakePhrase(stored), custom);
    }

    void typedWakePhrases_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("accepted");  // empty: refused
        QTest::newRow("one character") << "a"
                                       << "";
        // Five characters are typed and one is left after trimming: the length is checked on the
        // trimmed phrase.
        QTest::newRow("blanks around one character") << "  a  "
                                                     << "";
        QTest::newRow("two characters") << "ab"
                                        << "ab";
        QTest::newRow("trimmed") << "  Окей Зорва \n"
                                 << "Окей Зорва";
    }
    void typedWakePhrases()
    {
        QFETCH(QString, typed);
        QFETCH(QString, accepted);
        // A refusal compares equal to "" because QString treats null and empty strings as equal.
        // An accepted phrase has at least two characters, so the column stays unambiguous.
        QCOMPARE(acceptedWakePhrase(typed).value_or(QString()), accepted);
    }

    void labelsOfStoredValues_data()
    {
        QTest::addColumn<QString>("themeValue");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("languageCode");
        QTest::addColumn<QString>("language");
        QTest::newRow("defaults") << "dark" << int(ThemeLabel::Dark) << "ru"
                                  << "Русский";
        QTest::newRow("system, en") << "system" << int(ThemeLabel::System) << "en"
                                    << "English";
        // This code sits in the last row of the language table, so the search has to go through
        // all of it.
        QTest::newRow("light, last language") << "light" << int(ThemeLabel::Light) << "sk"
                                              << "Slovenčina";
        // Neither value is known: the theme falls to Light and the language to English, and the
        // next row shows the same for empty strings. These fallbacks are not the defaults for
        // missing settings, which are dark and ru.
        QTest::newRow("unknown values") << "sepia" << int(ThemeLabel::Light) << "xx"
                                        << "English";
        QTest::newRow("empty values") << "" << int(ThemeLabel::Light) << ""
                                      << "English";
    }
    void labelsOfStoredValues()
    {
        QFETCH(QString, themeValue);
        QFETCH(int, theme);
        QFETCH(QString, languageCode);
        QFETCH(QString, language);
        QCOMPARE(int(themeLabelOf(themeValue)), theme);
        QCOMPARE(languageNativeName(languageCode), language);
    }

    // The section speaks the reader's language, and the description is made after the table it
    // came from is gone.
    void voiceTextsFollowTheReadersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("description");
        QTest::newRow("ru") << "ru"
                            << "Голосовой помощник"
                            << "Скажите \"Привет, Зорва\" для запуска";
        QTest::newRow("en") << "en"
                            << "Voice Assistant"
                            << "Say \"Привет, Зорва\" to start";
        QTest::newRow("ar") << "ar"
                            << "المساعد الصوتي"
                            << "قل \"Привет, Зорва\" للبدء";
    }
    void voiceTextsFollowTheReadersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, section);
        QFETCH(QString, description);
        // Declared outside the block so that it outlives the table created inside.
        VoiceAssistantTexts texts;
        {
            const std::unique_ptr<AppLocalizations> table = createAppLocalizations(language);
            texts = voiceAssistantTexts(*table);
        }
        // The table was destroyed at the brace above, and the description is built only now, so
        // the function must work from what it captured.
        QCOMPARE(texts.section, section);
        QCOMPARE(texts.activationDescription(QStringLiteral("Привет, Зорва")), description);
        // The size comes from kSettingsLanguageCount, so changing that constant means changing
        // this number too.
        QCOMPARE(settingsLanguages().size(), std::size_t(24));
    }
};

// Creates a QCoreApplication only, which is enough because the rules use no widgets or fonts.
QTEST_GUILESS_MAIN(SettingsChoicesTest)
#include "settings_choices_test.moc"
