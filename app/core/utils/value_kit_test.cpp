// Value kit: the instant type, strict JSON readers, the ordered writer, UUIDs, escaping, redaction.
#include "app/core/testing/log_capture.h"
#include "app/core/utils/error_keys.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"
#include "app/core/utils/uuid.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace zorva;

namespace {

// Malformed text, or a top-level array, gives an empty object here, so a typo in a test's JSON
// shows up as missing fields and not as a parse error.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

enum class Role { Owner, Admin, Member };
// Names match by exact case: "ADMIN" is read as Role::Admin, while "admin" is one of the failing
// rows further down.
const EnumNames<Role> kRoles = {{Role::Owner, "OWNER"}, {Role::Admin, "ADMIN"}, {Role::Member, "MEMBER"}};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot it is
// named after, which then runs once for each row and reads the cells with QFETCH.
class ValueKitTest : public QObject {
    Q_OBJECT
private slots:
    void parsesIsoForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("utcMicros");  // -1: local time, checked separately
        QTest::addColumn<QString>("written");
        // The whole second that most rows share, in microseconds; a row adds its fraction to it,
        // so ".123456" is base + 123456.
        const qint64 base = Instant::fromUtc(2024, 5, 1, 10, 20, 30).microsecondsSinceEpoch();
        QTest::newRow("Z with micros") << "2024-05-01T10:20:30.123456Z" << base + 123456
                                       << "2024-05-01T10:20:30.123456Z";
        // The writer uses three fraction digits when the microseconds end in 000 and six
        // otherwise: ".123" stays as it is, and no fraction at all becomes ".000".
        QTest::newRow("Z with millis") << "2024-05-01T10:20:30.123Z" << base + 123000 << "2024-05-01T10:20:30.123Z";
        QTest::newRow("Z no fraction") << "2024-05-01T10:20:30Z" << base << "2024-05-01T10:20:30.000Z";
        // The fraction .1234565 is 123456.5 microseconds, and the half rounds up to 123457 instead
        // of being cut off.
        QTest::newRow("nine digits rounded")
            << "2024-05-01T10:20:30.1234565Z" << base + 123457 << "2024-05-01T10:20:30.123457Z";
        // The offset is applied and then dropped: 13:20:30.5 at +03:00 is 10:20:30.5 UTC, and it
        // is written back with "Z".
        QTest::newRow("offset") << "2024-05-01T13:20:30.5+03:00" << base + 500000 << "2024-05-01T10:20:30.500Z";
        // A negative offset is added back: 08:20:30 at -02:00 is 10:20:30 UTC. The colon in the
        // offset is optional, and so are the minutes in the next row.
        QTest::newRow("negative offset compact") << "2024-05-01T08:20:30-0200" << base << "2024-05-01T10:20:30.000Z";
        QTest::newRow("hour offset") << "2024-05-01T11:20:30+01" << base << "2024-05-01T10:20:30.000Z";
        QTest::newRow("blank separator") << "2024-05-01 10:20:30Z" << base << "2024-05-01T10:20:30.000Z";
        QTest::newRow("compact") << "20240501T102030Z" << base << "2024-05-01T10:20:30.000Z";
        // Without a zone the text is a local reading, written back without "Z". The cast is needed
        // because Qt Test wants a cell to have exactly its column's type.
        QTest::newRow("date only is local") << "2024-05-01" << qint64(-1) << "2024-05-01T00:00:00.000";
        QTest::newRow("no zone is local") << "2024-05-01T10:20:30.000001" << qint64(-1) << "2024-05-01T10:20:30.000001";
        // Years beyond four digits carry a sign and six digits, both when read and when written.
        // Year 150000 is about 4.7e18 microseconds after 1970, which still fits a signed 64-bit
        // count (about 9.2e18).
        QTest::newRow("six-digit year in range")
            << "+150000-01-01T00:00:00Z" << qint64(Instant::fromUtc(150000, 1, 1).microsecondsSinceEpoch())
            << "+150000-01-01T00:00:00.000Z";
    }
    void parsesIsoForms()
    {
        QFETCH(QString, text);
        QFETCH(qint64, utcMicros);
        QFETCH(QString, written);
        const auto parsed = Instant::parse(text);
        QVERIFY(parsed);
        // The moment of a local reading depends on the time zone of the machine, so those rows
        // check the flag and the written text instead. With -1 as the marker, a UTC row cannot use
        // a moment before 1970.
        if (utcMicros >= 0) {
            QVERIFY(parsed->isUtc());
            QCOMPARE(parsed->microsecondsSinceEpoch(), utcMicros);
        } else {
            QVERIFY(!parsed->isUtc());
        }
        QCOMPARE(parsed->toIsoString(), written);
        // Writing and reading again must give an equal value, with the UTC or local flag kept as
        // well as the microseconds.
        QCOMPARE(Instant::parse(parsed->toIsoString()), parsed);
    }

    void rejectsBadDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z";
        // The whole text has to match; a valid date at the front is not enough.
        QTest::newRow("trailing junk") << "2024-05-01T10:20:30Zjunk";
        QTest::newRow("minute 61") << "2024-05-01T10:61:00Z";
        // Years whose microseconds would not fit 64 bits (a signed overflow, not a wrong date).
        QTest::newRow("compact six-digit year") << "+3000000101";
        // Signed 64-bit microseconds reach about 292,000 years either side of 1970, so year 300000
        // is just out of range. It must be refused, not wrapped round to some other date.
        QTest::newRow("six-digit year with a zone") << "+300000-01-01T00:00:00Z";
        QTest::newRow("largest year, local") << "+999999-12-31T23:59:59.999999";
        // The lower end of the range: the +14:00 offset moves the moment another 14 hours back, so
        // applying the offset must not overflow either.
        QTest::newRow("smallest year") << "-999999-01-01T00:00:00+14:00";
    }
    void rejectsBadDates()
    {
        QFETCH(QString, text);
        QVERIFY(!Instant::parse(text));
    }

    void instantKeepsMicrosecondsAndFlag()
    {
        // The two values differ by one microsecond, so anything that kept only milliseconds would
        // make them equal and fail the next three checks.
        const Instant a = Instant::parse(QStringLiteral("2024-05-01T10:20:30.000001Z")).value();
        const Instant b = Instant::parse(QStringLiteral("2024-05-01T10:20:30.000002Z")).value();
        QVERIFY(a != b);
        QVERIFY(a.isBefore(b));
        QCOMPARE(a.microsecondsTo(b), 1);
        QVERIFY(a.toLocal() != a);  // same moment, different reading
        QVERIFY(a.toLocal().isAtSameMomentAs(a));
        // One microsecond before 1970 is a count of -1. Splitting it into seconds and fraction has
        // to round down; rounding toward zero would give second 0 with a negative fraction.
        QCOMPARE(Instant::fromUtc(1969, 12, 31, 23, 59, 59, 999999).toIsoString(),
                 QStringLiteral("1969-12-31T23:59:59.999999Z"));
    }

    void readerAppliesRequiredOptionalAndDefaults()
    {
        const JsonReader r(parse(R"({"id":"m1","n":12.9,"neg":-1.5,"flag":true,"nul":null,"list":["a","b"],
                                     "at":"2024-05-01T10:20:30.123456Z","role":"ADMIN",
                                     "name":"Zo\u00eb \ud83d\ude42","empty":"","tags":["\u00e9t\u00e9",""]})"),
                           QStringLiteral("Thing"));
        QCOMPARE(r.requiredString("id"), QStringLiteral("m1"));
        // Texts beyond ASCII, and empty ones, read the same as ASCII ones.
        QCOMPARE(r.requiredString("name"), QString::fromUtf8("Zo\u00eb \U0001F642"));
        QCOMPARE(r.optionalString("empty"), QString());
        // An empty string is a value of its own; null and a missing field are what read as
        // nullopt.
        QVERIFY(r.optionalString("empty").has_value());
        QCOMPARE(r.requiredStringList("tags"), QStringList({QString::fromUtf8("\u00e9t\u00e9"), QString()}));
        // The plain integer reader cuts the fraction off toward zero: 12.9 gives 12 and -1.5 gives
        // -1, where rounding down would give -2.
        QCOMPARE(r.requiredInt("n"), 12);
        QCOMPARE(r.requiredInt("neg"), -1);
        // The whole-number reader accepts 42.0 because its fraction is zero; 1.5 is refused in the
        // failing rows below.
        QCOMPARE(JsonReader(parse(R"({"secs":42.0})"), QStringLiteral("Thing")).optionalWholeInt("secs"), 42);
        QCOMPARE(r.optionalString("nul"), std::nullopt);
        QCOMPARE(r.optionalString("missing"), std::nullopt);
        // A default stands in for an explicit null as well as for a missing field.
        QCOMPARE(r.string("nul", "dflt"), QStringLiteral("dflt"));
        QCOMPARE(r.integer("missing", 7), 7);
        QCOMPARE(r.boolean("missing"), false);
        QCOMPARE(r.requiredBool("flag"), true);
        QCOMPARE(r.requiredStringList("list"), QStringList({"a", "b"}));
        QCOMPARE(r.optionalStringList("missing"), std::nullopt);
        // The remainder by 1,000,000 leaves just the fraction of the second, which shows that the
        // reader kept all six digits.
        QCOMPARE(r.requiredInstant("at").microsecondsSinceEpoch() % 1000000, 123456);
        QCOMPARE(r.requiredEnum("role", kRoles), Role::Admin);
        QCOMPARE(r.enumeration("missing", kRoles, Role::Member), Role::Member);
    }

    // The `field` column does two jobs: it picks the reader the test calls, and it is the name the
    // error message must contain.
    void readerFailsOnWrongShapes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::newRow("required missing") << R"({})"
                                          << "id";
        QTest::newRow("required null") << R"({"id":null})"
                                       << "id";
        QTest::newRow("required wrong type") << R"({"id":5})"
                                             << "id";
        // Optional and defaulted readers forgive a missing or null field, but not a value of the
        // wrong type.
        QTest::newRow("optional wrong type") << R"({"name":true})"
                                             << "name";
        QTest::newRow("defaulted wrong type") << R"({"count":"3"})"
                                              << "count";
        // The fallback value does not cover an unknown name: the wrong case is an error even
        // though this reader is given Role::Member as its default.
        QTest::newRow("enum outside set") << R"({"role":"admin"})"
                                          << "role";
        QTest::newRow("date not parsing") << R"({"at":"soon"})"
                                          << "at";
        // One bad element fails the whole list; it is not skipped.
        QTest::newRow("list element wrong") << R"({"ids":["a",2]})"
                                            << "ids";
        QTest::newRow("text list element wrong") << R"({"tags":["a",{}]})"
                                                 << "tags";
        QTest::newRow("bool as number") << R"({"flag":1})"
                                        << "flag";
        QTest::newRow("whole number with a fraction") << R"({"secs":1.5})"
                                                      << "secs";
        QTest::newRow("whole number as text") << R"({"secs":"2"})"
                                              << "secs";
    }
    void readerFailsOnWrongShapes()
    {
        QFETCH(QString, json);
        QFETCH(QString, field);
        const JsonReader r(QJsonDocument::fromJson(json.toUtf8()).object(), QStringLiteral("Thing"));
        try {
            // A row with a new field name needs a branch here, otherwise no reader runs and the
            // row ends at the QFAIL below.
            if (field == "id")
                r.requiredString("id");
            else if (field == "name")
                r.optionalString("name");
            else if (field == "count")
                r.integer("count", 0);
            else if (field == "role")
                r.enumeration("role", kRoles, Role::Member);
            else if (field == "at")
                r.optionalInstant("at");
            else if (field == "ids")
                r.requiredList<QString>("ids", [](const QJsonValue& v) { return jsonString(v, "id"); });
            else if (field == "tags")
                r.requiredStringList("tags");
            else if (field == "flag")
                r.boolean("flag");
            else if (field == "secs")
                r.optionalWholeInt("secs");
            // Reached when the chosen reader returned normally, which means it accepted a value it
            // should refuse.
            QFAIL("no decode error");
        } catch (const JsonDecodeError& e) {
            // The message must name the type and the field, such as "Thing.ids". In that row the
            // element reader is given the label "id", so the list's own name has to come from the
            // list reader.
            QVERIFY2(e.message().contains(QStringLiteral("Thing.") + field), qPrintable(e.message()));
        }
    }

    // The bytes are compared exactly, because order is the point: QJsonObject sorts its keys and
    // would put "alpha" before "zeta".
    void orderedWriterKeepsKeyOrder()
    {
        OrderedJson o = OrderedJson::object();
        // The number is 2^53 + 1, the first whole number a double cannot hold; a writer that went
        // through double would print 9007199254740992. The text mixes a quote, a line break, a
        // control character and a non-ASCII letter to cover the escaping.
        o.set("zeta", 1).set("alpha", "x\"\n\u0001é").set("none", std::nullopt).set("big", qint64(9007199254740993LL));
        o.set("at", Instant::fromUtc(2024, 5, 1, 10, 20, 30, 5)).set("half", 0.5).set("list", QStringList{"b", "a"});
        o.set("zeta", 2);  // replaced in place
        const QByteArray expected = QByteArray("{\"zeta\":2,\"alpha\":\"x\\\"\\n\\u0001") + QStringLiteral("é").toUtf8()
            + QByteArray("\",\"none\":null,\"big\":9007199254740993,\"at\":\"2024-05-01T10:20:30.000005Z\","
                         "\"half\":0.5,\"list\":[\"b\",\"a\"]}");
        QCOMPARE(o.toJson(), expected);
        // The same value as Qt reads it back.
        QCOMPARE(QJsonDocument::fromJson(o.toJson()).object(), o.toJsonValue().toObject());
    }

    void uuidIsVersion4WithoutBraces()
    {
        // The "4" opening the third group is the version. The first digit of the fourth group is
        // 8, 9, a or b because the variant fixes its top two bits to 10.
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        const QString a = newUuidV4();
        QVERIFY2(re.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != newUuidV4());
    }

    void escapesPathSegmentsAndQueries_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("segment");
        // The form-style query component: a space as "+", a "+" escaped.
        QTest::addColumn<QString>("component");
        QTest::newRow("plain") << "abc-123_x.y~"
                               << "abc-123_x.y~"
                               << "abc-123_x.y~";
        // Dots inside a longer segment stay as they are; with the slashes encoded,
        // "a%2F..%2Fadmin" is one segment and not a step up.
        QTest::newRow("slash") << "a/../admin"
                               << "a%2F..%2Fadmin"
                               << "a%2F..%2Fadmin";
        // The two encodings differ here: ".." is special as a path segment but has no meaning in a
        // query, so the component form leaves it alone.
        QTest::newRow("dotdot") << ".."
                                << "%2E%2E"
                                << "..";
        QTest::newRow("dot") << "."
                             << "%2E"
                             << ".";
        QTest::newRow("query and hash") << "x?y=1#z"
                                        << "x%3Fy%3D1%23z"
                                        << "x%3Fy%3D1%23z";
        QTest::newRow("percent") << "50%"
                                 << "50%25"
                                 << "50%25";
        // Each Cyrillic letter is two bytes in UTF-8 and so becomes two escapes: "я" is %D1%8F and
        // "б" is %D0%B1.
        QTest::newRow("unicode and blank") << "я б"
                                           << "%D1%8F%20%D0%B1"
                                           << "%D1%8F+%D0%B1";
        QTest::newRow("plus and space") << "a+b c"
                                        << "a%2Bb%20c"
                                        << "a%2Bb+c";
    }
    void escapesPathSegmentsAndQueries()
    {
        QFETCH(QString, raw);
        QFETCH(QString, segment);
        QFETCH(QString, component);
        QCOMPARE(escapePathSegment(raw), segment);
        QCOMPARE(escapeQueryComponent(raw), component);
        // "/p/" already holds two slashes, so a count of two shows that the escaped text added no
        // further path level, whatever the row contains.
        QCOMPARE(QUrl(QStringLiteral("http://h/p/") + escapePathSegment(raw)).path(QUrl::FullyEncoded).count('/'), 2);
        // Does not depend on the row. The "&", "=" and "+" inside the first value are escaped, so
        // the one bare "&" is the separator between the pairs.
        QCOMPARE(buildQuery({{"q", "a&b=c+d"}, {"n", "1"}}), QStringLiteral("q=a%26b%3Dc%2Bd&n=1"));
    }

    void redactsSecrets()
    {
        // The secrets sit at different depths, in an array too, and under differently spelled keys
        // (accessToken, refresh_token), so the redaction has to walk the whole tree. Message text
        // under "content" counts as secret as well.
        const QJsonValue redacted = redactJson(parse(R"({"email":"a@b","password":"hunter2",
            "nested":{"accessToken":"t1","refresh_token":"t2","e2ee":"k9","items":[{"content":"hi","id":"1"}]}})"));
        const QByteArray text = QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact);
        // "hi" is searched for with its quotes, so that the same two letters inside a longer word
        // do not fail the check.
        for (const char* secret : {"hunter2", "t1", "t2", "k9", "\"hi\""})
            QVERIFY2(!text.contains(secret), text.constData());
        // Redaction of JSON goes by key: the values under "email" and "id" remain, so the logged
        // object can still be recognised.
        QVERIFY(text.contains("a@b"));
        QVERIFY(text.contains("\"id\":\"1\""));
        // Two forms in one line: a token after "Bearer", and a three-part token with dots that
        // follows an ordinary word.
        const QString line = redactText(QStringLiteral("Authorization: Bearer abc.def.ghi token eyJhbGc.eyJzdWIi.sig"));
        QVERIFY2(!line.contains("abc.def") && !line.contains("eyJzdWIi"), qPrintable(line));
        // Scheme, host, port and query are all left out, so a token passed as a query parameter
        // does not get into the log.
        QCOMPARE(pathForLog(QUrl(QStringLiteral("http://h:1/voice/realtime-proxy?token=secret"))),
                 QStringLiteral("/voice/realtime-proxy"));
    }

    void logLinesComeOutRedacted_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("bearer token") << "request failed: Authorization: Bearer abc123xyz"
                                      << "abc123xyz";
        QTest::newRow("jwt") << "refresh answered eyJhbGciOi.eyJzdWIiOiIxIn0.c2ln"
                             << "eyJzdWIiOiIxIn0";
        // The id occurs twice in the line. The test looks for its first part anywhere, so hiding
        // just one of the two would fail.
        QTest::newRow("user id in an error text") << "fetchContactKeys(1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed) FAILED: "
                                                     "user 1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed"
                                                  << "1b9d6bcd-bbfd";
        // The local part has a dot and a plus sign; a pattern that began matching after either of
        // them would leave "ann.lee" readable.
        QTest::newRow("e-mail") << "invite failed for ann.lee+work@example.co.uk"
                                << "ann.lee";
    }
    void logLinesComeOutRedacted()
    {
        QFETCH(QString, line);
        QFETCH(QString, hidden);
        // The capture is set up before the redaction, so the redacting handler passes its result
        // on to it and the captured line is the text as it would be logged.
        testing::LogCapture capture;
        const QtMessageHandler previous = installLogRedaction();
        qWarning().noquote() << "[test]" << line;
        // The handler is put back before the checks, because a failing check leaves the function
        // at once and would keep the redaction installed for later tests.
        qInstallMessageHandler(previous);
        // Also guards the calls to first() below, which need a list that is not empty.
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY2(capture.lines().first().contains(QStringLiteral("[test]")), qPrintable(capture.lines().first()));
        QVERIFY2(!capture.lines().first().contains(hidden), qPrintable(capture.lines().first()));
        QVERIFY(capture.lines().first().contains(QStringLiteral("<redacted>")));
    }

    void resolvesErrorMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("general key") << "error.general"
                                     << "T(errorGeneral|)";
        // The name in the message and the name in the table can differ: failedToLoadKycStatus is
        // looked up as failedToLoadKyc.
        QTest::newRow("renamed key") << "error.failedToLoadKycStatus"
                                     << "T(failedToLoadKyc|)";
        QTest::newRow("success key") << "success.memberRemoved"
                                     << "T(memberRemoved|)";
        // The colon splits the message: the part before it is the key and the rest is the
        // argument, which may be empty as in the next row.
        QTest::newRow("invite with address") << "inviteSent:a@b.c"
                                             << "T(inviteSent|a@b.c)";
        QTest::newRow("invite alone") << "inviteSent:"
                                      << "T(inviteSent|)";
        QTest::newRow("verification error") << "verificationError:expired"
                                            << "T(verificationError|expired)";
        // An unknown key comes back unchanged, just like a plain sentence from the server.
        QTest::newRow("unknown dotted key") << "error.somethingNew"
                                            << "error.somethingNew";
        QTest::newRow("server sentence") << "Email already taken"
                                         << "Email already taken";
    }
    void resolvesErrorMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // This table answers any key, so the two rows that come back unchanged show that unknown
        // messages are recognised before the lookup and not by a failed one.
        const LocalizedTextLookup table = [](QStringView key, const QString& arg) {
            return QStringLiteral("T(%1|%2)").arg(key.toString(), arg);
        };
        QCOMPARE(resolveErrorMessage(table, message), shown);
    }

    // Without a table, connection problems still read as English sentences, while a key such as
    // error.failedToLoadOrgs is returned as it is.
    void builtInTextsWithoutATable()
    {
        QCOMPARE(resolveErrorMessage(QStringLiteral("error.noConnection")), QStringLiteral("No internet connection."));
        QCOMPARE(resolveErrorMessage(QStringLiteral("error.timeout")),
                 QStringLiteral("Connection timed out. Check your internet connection."));
        QCOMPARE(resolveErrorMessage(QStringLiteral("error.failedToLoadOrgs")),
                 QStringLiteral("error.failedToLoadOrgs"));
    }
};

// Starts a QCoreApplication without any GUI, so the tests run on a machine with no display. The
// moc include has to follow because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(ValueKitTest)
#include "value_kit_test.moc"
