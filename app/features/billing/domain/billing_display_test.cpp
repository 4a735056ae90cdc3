/*
 * Checks the wallet's display functions and the JSON decoding of its records, mostly through
 * tables of rows. Qt Test pairs a slot with the slot of the same name ending in _data and runs it
 * once for each row. The time zone is set once, before the other slots, because the expected dates
 * depend on it. Expected titles are looked up in the same localization object that the functions
 * receive, so rewording a translation breaks no row. Decoding rows either survive a round trip
 * through JSON or must throw the decoder's own exception.
 */
#include "app/core/utils/json_reader.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/features/billing/domain/billing_package_entity.h"
#include "app/features/billing/domain/billing_transaction_entity.h"
#include "app/features/billing/domain/feature_toggle_entity.h"
#include "app/features/billing/domain/pricebook_item_entity.h"
#include "app/features/billing/domain/wallet_balance_entity.h"
#include "app/l10n/app_localizations.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace zorva;

namespace {

using Labels = QMap<QString, QString>;
using Lines = QMap<QString, QStringList>;

// The Greek letter U+03BC, as the display code writes it. The micro sign U+00B5 looks the same but
// would not compare equal.
const QString kMu = QStringLiteral("\u03BC");

// Malformed JSON, or JSON that is not an object, gives an empty object here and no error;
// decodingIsStrict checks for that before it decodes.
QJsonObject parse(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// A title or feature name given by its table key, so that the rows do not depend on one
// language's words; any other text is expected as it is.
QString expectedText(const AppLocalizations& texts, const QString& text)
{
    // Words that begin with "@" are markers and not text for the screen. A row that needs another
    // translated name needs its own branch here, or the marker itself becomes the expected text.
    if (text == "@topup")
        return texts.billingTxTypeTopup();
    if (text == "@refund")
        return texts.billingTxTypeRefund();
    if (text == "@spend")
        return texts.billingTxTypeSpend();
    if (text == "@webSearch")
        return texts.billingFeatureWebSearch();
    if (text == "@aiTwin")
        return texts.billingFeatureAiTwin();
    return text;
}

BillingPackageEntity package(QMap<QString, QString> label, QMap<QString, QStringList> highlights)
{
    // The price stays at the entity's default, which the JSON and text checks further down expect
    // to be 0. The id "starter" is the name expected when no label fits.
    BillingPackageEntity p;
    p.id = "starter";
    p.amountPlanck = "1000000";
    p.label = std::move(label);
    p.highlights = std::move(highlights);
    return p;
}

}  // namespace

// The money texts, the transaction line and the records as every wallet view reads them.
class BillingDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppLocalizations> texts_ = createAppLocalizations(u"en");

private slots:
    // Qt Test calls this once before the first test slot.
    void initTestCase()
    {
        // UTC+3 all year, so the date texts are fixed.
        qputenv("TZ", "Europe/Moscow");
        // Makes the C library take up the changed TZ; the date code gets its local fields from
        // that library.
        tzset();
    }

    void microZrvTextIsExactDecimalShiftOfTheDigits_data()
    {
        QTest::addColumn<QString>("planck");
        QTest::addColumn<QString>("microZrv");
        // Seven digits split after the first: "1" and "500000", whose trailing zeros go, leaving
        // "1.5".
        QTest::newRow("one and a half") << "1500000"
                                        << "1.5";
        QTest::newRow("whole") << "1000000"
                               << "1";
        // The single digit is all fraction, so five zeros are put before it and "0" stands for the
        // whole part.
        QTest::newRow("one planck") << "1"
                                    << "0.000001";
        QTest::newRow("all six decimals") << "123456789"
                                          << "123.456789";
        QTest::newRow("negative") << "-2500000"
                                  << "-2.5";
        // The only digit falls in the fraction and is cut as a trailing zero. Both parts are then
        // empty, and the result is a lone "0" without a point.
        QTest::newRow("zero") << "0"
                              << "0";
        // Ten digits split into "0001" and "500000"; leading zeros are cut from the first part and
        // trailing zeros from the second.
        QTest::newRow("leading zeros") << "0001500000"
                                       << "1.5";
        // The first 24 digits are the whole part and the last six, "567890", lose their final
        // zero. A conversion through a 64-bit integer or a double could not give this text.
        QTest::newRow("30 digits, beyond 64 bits") << "123456789012345678901234567890"
                                                   << "123456789012345678901234.56789";
        // The sign is copied from the text and not worked out from a value, so it survives on
        // zero.
        QTest::newRow("negative zero keeps its sign") << "-0"
                                                      << "-0";
        QTest::newRow("empty") << ""
                               << "";
        // From here on most rows hold text that is not a plain digit string; such text must come
        // back untouched, not as a partly converted number.
        QTest::newRow("a fraction") << "12.5"
                                    << "12.5";
        QTest::newRow("two minus signs") << "--5"
                                         << "--5";
        QTest::newRow("plus sign") << "+5"
                                   << "+5";
        QTest::newRow("leading blank") << " 5"
                                       << " 5";
        QTest::newRow("trailing blank") << "5 "
                                        << "5 ";
        // After the minus nothing is left, and an empty digit string is not an amount.
        QTest::newRow("minus alone") << "-"
                                     << "-";
        // Arabic-Indic digits are digits to QChar::isDigit, so this row fails if the ASCII
        // comparison is ever replaced by that call.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << QString::fromUtf8("\u0661\u0662");
        QTest::newRow("word") << "abc"
                              << "abc";
    }
    void microZrvTextIsExactDecimalShiftOfTheDigits()
    {
        QFETCH(QString, planck);
        QFETCH(QString, microZrv);
        QCOMPARE(planckToMicroZrv(planck), microZrv);
    }

    void priceTextHasTwoDecimals_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        // The values are cast because Qt Test requires a cell's type to match its column's; a bare
        // 990 would be an int.
        QTest::newRow("9.90") << qint64(990) << "9.90";
        QTest::newRow("five cents") << qint64(5) << "0.05";
        QTest::newRow("thousands, no grouping") << qint64(120000) << "1200.00";
        QTest::newRow("zero") << qint64(0) << "0.00";
        // Dividing -5 by 100 gives 0, which has no sign, so the minus must be added separately.
        QTest::newRow("negative") << qint64(-5) << "-0.05";
        // 9223372036854775807 cents leave a remainder of 7, shown as "07".
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "92233720368547758.07";
    }
    void priceTextHasTwoDecimals()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(priceText(cents), text);
    }

    void transactionLineFollowsTheCreditTest_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("amount");
        // A QVariant can tell a key that is not there from one that is empty, which a plain
        // QString column could not show clearly.
        QTest::addColumn<QVariant>("featureKey");  // null: no key
        QTest::addColumn<bool>("credit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amountText");
        QTest::addColumn<QString>("feature");  // the subtitle's part before the date, empty for none

        const QVariant none;
        // The type is in lower case and still matches the TOPUP test.
        QTest::newRow("topup_bonus") << "topup_bonus"
                                     << "1000000" << none << true << "@topup"
                                     << "+1"
                                     << "";
        QTest::newRow("SPEND") << "SPEND"
                               << "-1500000" << QVariant("web_search") << false << "@spend"
                               << "-1.5"
                               << "@webSearch";
        // The type outranks the amount's sign: the minus is dropped and a plus is shown.
        QTest::newRow("REFUND of a negative amount") << "REFUND"
                                                     << "-1000000" << none << true << "@refund"
                                                     << "+1"
                                                     << "";
        // Holds a credit word and a debit word. Both isCreditTx and typeLabel test REFUND first,
        // so the sign and the title agree.
        QTest::newRow("REFUND_CHARGE is a credit") << "REFUND_CHARGE"
                                                   << "500000" << none << true << "@refund"
                                                   << "+0.5"
                                                   << "";
        // The type contains none of the known words, so the amount's sign decides here and in the
        // next row, and the title is the type itself.
        QTest::newRow("ADJUSTMENT negative") << "ADJUSTMENT"
                                             << "-500000" << none << false << "ADJUSTMENT"
                                             << "-0.5"
                                             << "";
        QTest::newRow("ADJUSTMENT positive") << "ADJUSTMENT"
                                             << "500000" << none << true << "ADJUSTMENT"
                                             << "+0.5"
                                             << "";
        // CREDIT decides the sign but has no title in typeLabel, so the type is shown in the case
        // it came in. The 7 is padded with five zeros.
        QTest::newRow("credit has no title of its own") << "credit_promo"
                                                        << "-7" << none << true << "credit_promo"
                                                        << "+0.000007"
                                                        << "";
        // An amount that cannot be read passes through as it is, yet still gets the sign of its
        // type and the unit.
        QTest::newRow("a debit of abc") << "DEBIT"
                                        << "abc" << none << false << "@spend"
                                        << "-abc"
                                        << "";
        // Removing the minus and shifting the digits work on text, so the length does not matter:
        // 24 digits stay before the point.
        QTest::newRow("charge, negative 30 digits")
            << "usage_charge"
            << "-123456789012345678901234567890" << QVariant("ai_twin") << false << "@spend"
            << "-123456789012345678901234.56789"
            << "@aiTwin";
        // A key that is set but empty must give the date alone, with no separator before it.
        QTest::newRow("empty feature key") << "SPEND"
                                           << "-1" << QVariant("") << false << "@spend"
                                           << "-0.000001"
                                           << "";
        QTest::newRow("unlisted feature key") << "SPEND"
                                              << "-1" << QVariant("foo") << false << "@spend"
                                              << "-0.000001"
                                              << "foo";
        // Types ignore case but feature keys do not: this one is not found in the table and is
        // shown as received.
        QTest::newRow("feature keys compare exactly") << "SPEND"
                                                      << "-1" << QVariant("Web_Search") << false << "@spend"
                                                      << "-0.000001"
                                                      << "Web_Search";
    }
    void transactionLineFollowsTheCreditTest()
    {
        QFETCH(QString, type);
        QFETCH(QString, amount);
        QFETCH(QVariant, featureKey);
        QFETCH(bool, credit);
        QFETCH(QString, title);
        QFETCH(QString, amountText);
        QFETCH(QString, feature);

        BillingTransactionEntity tx;
        tx.id = "tx";
        tx.type = type;
        tx.amountPlanck = amount;
        // With a null cell the optional stays empty, which is the "no key" case.
        if (!featureKey.isNull())
            tx.featureKey = featureKey.toString();
        tx.createdAt = "2025-03-07T09:05:00Z";

        QCOMPARE(isCreditTx(tx), credit);
        QVERIFY(txIcon(tx) == (credit ? TxArrow::DownLeft : TxArrow::UpRight));
        QCOMPARE(typeLabel(*texts_, tx), expectedText(*texts_, title));
        // The column holds only the sign and the number; the unit is the same for each row and is
        // added here.
        QCOMPARE(txAmountText(tx), amountText + " " + kMu + "ZRV");
        // The fixed createdAt of 09:05 UTC, three hours later in the zone that initTestCase sets.
        const QString date = "07.03.2025 12:05";
        QCOMPARE(txSubtitle(*texts_, tx),
                 feature.isEmpty() ? date : expectedText(*texts_, feature) + QString::fromUtf8(" \u00B7 ") + date);
    }

    void dateTextIsLocalTime_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC at UTC+3") << "2025-03-07T09:05:00Z"
                                      << "07.03.2025 12:05";
        // 11:05:59 at +02:00 is 09:05:59 UTC and 12:05:59 local. The seconds are cut and not
        // rounded, or this would read 12:06.
        QTest::newRow("offset and microseconds") << "2025-03-07T11:05:59.999999+02:00"
                                                 << "07.03.2025 12:05";
        // 22:30 plus three hours crosses midnight, so day, month and year must all come from the
        // local fields.
        QTest::newRow("rolls into the next year") << "2025-12-31T22:30:00Z"
                                                  << "01.01.2026 01:30";
        // Without a zone the text is already local time, so the hour does not move.
        QTest::newRow("no zone is local time") << "2025-03-07T09:05:00"
                                               << "07.03.2025 09:05";
        QTest::newRow("unparsable") << "yesterday"
                                    << "yesterday";
        // Shaped like a date but out of range: it must come back as received and not roll over
        // into the next January.
        QTest::newRow("month 13") << "2025-13-01T00:00:00Z"
                                  << "2025-13-01T00:00:00Z";
        QTest::newRow("empty") << ""
                               << "";
    }
    void dateTextIsLocalTime()
    {
        QFETCH(QString, iso);
        QFETCH(QString, text);
        QCOMPARE(formatIsoDate(iso), text);
    }

    void packageTextsPreferTheReadersLanguageThenEnglishThenId_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Labels>("label");
        QTest::addColumn<Lines>("highlights");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("lines");  // null: none
        QTest::newRow("ru reader") << "ru" << Labels{{"en", "Starter"}, {"ru", "Старт"}}
                                   << Lines{{"en", {"a"}}, {"ru", {"б", "в"}}} << "Старт"
                                   << QVariant(QStringList{"б", "в"});
        QTest::newRow("en reader") << "en" << Labels{{"en", "Starter"}, {"ru", "Старт"}}
                                   << Lines{{"en", {"a"}}, {"ru", {"б", "в"}}} << "Starter"
                                   << QVariant(QStringList{"a"});
        // Neither map has an "ar" entry, so both fall back to "en".
        QTest::newRow("ar reader gets English") << "ar" << Labels{{"en", "Starter"}, {"ru", "Старт"}}
                                                << Lines{{"en", {"a"}}} << "Starter" << QVariant(QStringList{"a"});
        // The name and the highlights are chosen separately: the label is German, while the lines
        // fall back to English.
        QTest::newRow("de reader") << "de" << Labels{{"en", "Starter"}, {"de", "Start"}} << Lines{{"en", {"a"}}}
                                   << "Start" << QVariant(QStringList{"a"});
        // An entry that exists but is empty still beats English: the name is "" and the list is
        // present with no lines.
        QTest::newRow("present but empty wins") << "ru" << Labels{{"en", "Starter"}, {"ru", ""}}
                                                << Lines{{"en", {"a"}}, {"ru", {}}} << "" << QVariant(QStringList{});
        // Russian is neither the reader's language nor the fallback, so it is not used: the name
        // becomes the id and the highlights are absent.
        QTest::newRow("only ru for an en reader: the id, no lines")
            << "en" << Labels{{"ru", "Старт"}} << Lines{{"ru", {"x"}}} << "starter" << QVariant();
    }
    void packageTextsPreferTheReadersLanguageThenEnglishThenId()
    {
        QFETCH(QString, language);
        // The aliases are needed because QFETCH is a macro: the comma in QMap<QString, QString>
        // would split its arguments.
        QFETCH(Labels, label);
        QFETCH(Lines, highlights);
        QFETCH(QString, name);
        QFETCH(QVariant, lines);
        const BillingPackageEntity p = package(label, highlights);
        QCOMPARE(packageName(p, language), name);
        const std::optional<QStringList> shown = packageHighlights(p, language);
        // A null cell means no highlights at all. A cell with an empty list is not null, so
        // "absent" and "present but empty" remain different results.
        QCOMPARE(shown.has_value(), !lines.isNull());
        if (shown)
            QCOMPARE(*shown, lines.toStringList());
    }

    void featureNamesInTheirOrder()
    {
        QVERIFY(!featureLabel(*texts_, std::nullopt));
        QCOMPARE(*featureLabel(*texts_, QString("ai_twin")), texts_->billingFeatureAiTwin());
        QCOMPARE(featureLabelLong(*texts_, "ai_twin"), texts_->billingFeatureAiTwinLong());
        // Besides "ai_twin" this is the other key whose long name is a text of its own;
        // "web_search" below uses one text for both forms.
        QCOMPARE(featureLabelLong(*texts_, "outbound_call"), texts_->billingFeatureOutboundCallLong());
        QCOMPARE(featureLabelLong(*texts_, "web_search"), texts_->billingFeatureWebSearch());
        QCOMPARE(featureLabelLong(*texts_, "foo"), "foo");
        // Every key of the feature order has a name of its own, distinct from the key.
        QStringList names;
        // Walks the shared order, so the list below must name the features in that same order.
        for (const char* key : kBillingFeatureOrder)
            names << *featureLabel(*texts_, QString::fromLatin1(key));
        QCOMPARE(names,
                 (QStringList{texts_->billingFeatureVoiceAssistant(), texts_->billingFeatureWebSearch(),
                              texts_->billingFeatureAiTwin(), texts_->billingFeatureOutboundCall(),
                              texts_->billingFeatureWhisperTranscribe(), texts_->billingFeatureMeetingSummary()}));
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");

        // The members that many package rows share, without braces. Price and highlights are left
        // out so that each row can add, omit or spoil them.
        const QByteArray pkg = R"("id":"starter","amountPlanck":"1000000","label":{"ru":"Старт"})";
        QTest::newRow("package") << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":990,"highlights":{}})")
                                 << true;
        QTest::newRow("package without highlights")
            << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":990})") << false;
        // The other members are valid, so only the number inside the label map can cause the
        // refusal.
        QTest::newRow("package with a numeric label")
            << "package"
            << QByteArray(R"({"id":"p","amountPlanck":"1","priceEurCents":1,"label":{"ru":5},"highlights":{}})")
            << false;
        QTest::newRow("package highlights not a list")
            << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":1,"highlights":{"ru":"a"}})") << false;
        QTest::newRow("package highlight a number")
            << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":1,"highlights":{"ru":[1]}})") << false;
        QTest::newRow("package price as text")
            << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":"990","highlights":{}})") << false;
        // A valid JSON number, but far beyond what a 64-bit count of cents can hold; it must be
        // refused and not converted.
        QTest::newRow("package price out of range")
            << "package" << QByteArray("{" + pkg + R"(,"priceEurCents":1e300,"highlights":{}})") << false;
        // Amounts must arrive as text, since a JSON number may pass through a double and lose
        // digits above 2^53.
        QTest::newRow("package amount as a number")
            << "package" << QByteArray(R"({"id":"p","amountPlanck":1,"priceEurCents":1,"label":{},"highlights":{}})")
            << false;
        QTest::newRow("transaction") << "transaction" << QByteArray(R"({"id":"t","type":"SPEND","amountPlanck":"-5",
                                        "createdAt":"2025-03-07T09:05:00Z","metadata":{"a":[1]}})")
                                     << true;
        QTest::newRow("transaction amount a number")
            << "transaction" << QByteArray(R"({"id":"t","type":"SPEND","amountPlanck":-5,"createdAt":"x"})") << false;
        QTest::newRow("transaction without createdAt")
            << "transaction" << QByteArray(R"({"id":"t","type":"SPEND","amountPlanck":"-5"})") << false;
        QTest::newRow("transaction metadata a list")
            << "transaction"
            << QByteArray(R"({"id":"t","type":"SPEND","amountPlanck":"1","createdAt":"x","metadata":[]})") << false;
        QTest::newRow("transaction status a number")
            << "transaction" << QByteArray(R"({"id":"t","type":"SPEND","amountPlanck":"1","createdAt":"x","status":1})")
            << false;
        // The list of recent operations may be missing or, as in the next row, null. An entry in
        // it that is not an object still makes the whole balance invalid.
        QTest::newRow("balance without recentTx")
            << "balance" << QByteArray(R"({"balancePlanck":"1","balanceMicroZrv":"0.000001"})") << true;
        QTest::newRow("balance with null recentTx")
            << "balance" << QByteArray(R"({"balancePlanck":"1","balanceMicroZrv":"x","recentTx":null})") << true;
        QTest::newRow("balance with a bad recent operation")
            << "balance" << QByteArray(R"({"balancePlanck":"1","balanceMicroZrv":"x","recentTx":["t"]})") << false;
        QTest::newRow("balance as a number")
            << "balance" << QByteArray(R"({"balancePlanck":1,"balanceMicroZrv":"x"})") << false;
        // Cost and markup are decimal text on the wire; the next row sends the cost as a number
        // and must be refused.
        QTest::newRow("pricebook numbers as text")
            << "pricebook" << QByteArray(R"({"featureKey":"web_search","unit":"request","costUsdPerUnit":"0.005",
                             "markupMultiplier":"2","minReservePlanck":"50000"})")
            << true;
        QTest::newRow("pricebook cost a number")
            << "pricebook" << QByteArray(R"({"featureKey":"f","unit":"u","costUsdPerUnit":0.005,"markupMultiplier":"2",
                             "minReservePlanck":"1"})")
            << false;
        QTest::newRow("toggle") << "toggle" << QByteArray(R"({"featureKey":"web_search","enabled":false})") << true;
        QTest::newRow("toggle enabled as text")
            << "toggle" << QByteArray(R"({"featureKey":"web_search","enabled":"true"})") << false;
        QTest::newRow("toggle without key") << "toggle" << QByteArray(R"({"enabled":true})") << false;
    }
    void decodingIsStrict()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const QJsonObject object = parse(json);
        // Catches a slip in the row's own JSON. Without it, broken text would become an empty
        // object, and a row that expects a refusal would pass for the wrong reason.
        QVERIFY(!object.isEmpty());
        // Decoding, and for a valid record the JSON form read back to the same value.
        auto roundTrip = [&](auto decode) {
            // Decodes, writes the record as JSON bytes, parses those and decodes again. A member
            // lost or changed on the way makes the two values differ.
            const auto value = decode(object);
            QCOMPARE(decode(QJsonDocument::fromJson(value.toJson().toJson()).object()), value);
        };
        // Generic because each fromJson returns another record type. For an invalid row only
        // JsonDecodeError counts; another exception, or none, fails the test.
        auto check = [&](auto decode) {
            if (valid)
                roundTrip(decode);
            else
                QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decode(object));
        };
        // The last branch takes "toggle" and also any name not listed above it, so a new kind of
        // record needs its own branch.
        if (record == "package")
            check(&BillingPackageEntity::fromJson);
        else if (record == "transaction")
            check(&BillingTransactionEntity::fromJson);
        else if (record == "balance")
            check(&WalletBalanceEntity::fromJson);
        else if (record == "pricebook")
            check(&PricebookItemEntity::fromJson);
        else
            check(&FeatureToggleEntity::fromJson);
    }

    void decodedValuesKeepTheirDefaultsAndFractions()
    {
        // A fractional price is cut toward zero: 499.9 gives 499, and -499.9 further down gives
        // -499, where rounding down would give -500.
        const auto p = BillingPackageEntity::fromJson(
            parse(R"({"id":"p","amountPlanck":"1","priceEurCents":499.9,"label":{},"highlights":{}})"));
        QCOMPARE(p.priceEurCents, 499);
        QCOMPARE(priceText(p.priceEurCents), "4.99");
        QCOMPARE(BillingPackageEntity::fromJson(
                     parse(R"({"id":"p","amountPlanck":"1","priceEurCents":-499.9,"label":{},"highlights":{}})"))
                     .priceEurCents,
                 -499);

        // A status that is left out and one that is null must both decode to the default. The JSON
        // text is left open so that the variant can be put in before the closing brace.
        for (const char* status : {"", R"(,"status":null)"}) {
            const auto tx = BillingTransactionEntity::fromJson(
                parse(QByteArray(R"({"id":"t","type":"T","amountPlanck":"1","createdAt":"x")") + status + "}"));
            QCOMPARE(tx.status, "COMPLETED");
            QVERIFY(!tx.featureKey);
        }
        // Checks that the nested operations are really decoded into records, not merely accepted.
        const auto balance = WalletBalanceEntity::fromJson(parse(
            R"({"balancePlanck":"5","balanceMicroZrv":"0.000005","recentTx":[
                {"id":"a","type":"TOPUP","amountPlanck":"5","createdAt":"x"}]})"));
        QCOMPARE(balance.recentTx.size(), 1);
        QCOMPARE(balance.recentTx.first().id, "a");
    }

    void textFormAndJsonKeepDeclarationOrder()
    {
        FeatureToggleEntity toggle{"web_search", true};
        QCOMPARE(toggle.toString(), "FeatureToggleEntity(featureKey: web_search, enabled: true)");
        // The key order matters: a QJsonObject sorts its keys and would put "enabled" first, so
        // this comparison would fail with it.
        QCOMPARE(toggle.toJson().toJson(), R"({"featureKey":"web_search","enabled":true})");

        BillingTransactionEntity tx;
        tx.id = "t";
        tx.type = "SPEND";
        tx.amountPlanck = "-5";
        tx.createdAt = "2025-03-07T09:05:00Z";
        // Only four members were set. The unset optional ones are written as null and not left
        // out, and the status shows its default.
        QCOMPARE(tx.toJson().toJson(),
                 R"({"id":"t","type":"SPEND","amountPlanck":"-5","featureKey":null,)"
                 R"("sessionId":null,"createdAt":"2025-03-07T09:05:00Z","status":"COMPLETED",)"
                 R"("metadata":null})");
        // The readable form uses the same order and also writes null for unset members, but has no
        // quotes around its text.
        QCOMPARE(tx.toString(),
                 "BillingTransactionEntity(id: t, type: SPEND, amountPlanck: -5, featureKey: null, "
                 "sessionId: null, createdAt: 2025-03-07T09:05:00Z, status: COMPLETED, metadata: null)");

        // The label is Cyrillic and the price is unset, so this covers text outside ASCII and the
        // default of 0. The expected JSON is turned into UTF-8 because the result is bytes.
        const BillingPackageEntity p = package({{"ru", "Старт"}}, {{"en", {"a", "b"}}});
        QCOMPARE(p.toJson().toJson(),
                 QString(R"({"id":"starter","amountPlanck":"1000000","priceEurCents":0,"label":{"ru":"Старт"},)"
                         R"("highlights":{"en":["a","b"]}})")
                     .toUtf8());
        QCOMPARE(p.toString(),
                 "BillingPackageEntity(id: starter, amountPlanck: 1000000, priceEurCents: 0, "
                 "label: {ru: Старт}, highlights: {en: [a, b]})");

        // Equal values hash alike; a changed field makes another value.
        BillingTransactionEntity other = tx;
        // Equal values must hash alike, or a QHash or QSet could not find a record by an equal
        // copy.
        QCOMPARE(qHash(other), qHash(tx));
        other.status = "PENDING";
        QVERIFY(other != tx);
    }
};

// Starts the test with a QCoreApplication, so no display is needed. The generated moc code is
// included below because the Q_OBJECT class is defined in this source file, and it must come after
// that class.
QTEST_GUILESS_MAIN(BillingDisplayTest)
#include "billing_display_test.moc"
