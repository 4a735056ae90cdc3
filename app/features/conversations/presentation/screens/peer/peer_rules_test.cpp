/*
 * Checks the pure functions behind the profile, the shared media tabs and the share target against
 * fixed inputs. Most checks are table driven: Qt Test calls the slot ending in _data first, then
 * runs the slot of the same name once per row, where QFETCH reads the columns by name and type.
 * JSON inputs pass through the same readers as real answers, so defaults and refusals are covered
 * along with the results. The slots share no state and can run alone.
 */
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/json_reader.h"
#include "app/features/conversations/presentation/screens/peer/peer_profile_rules.h"
#include "app/features/conversations/presentation/screens/peer/share_target_screen.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/shared_media_item.h"
#include "app/l10n/byte_size_units.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::peer_profile;

namespace {

// JSON written with single quotes, so that the tables stay readable.
QString json(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }
// Text that doesn't parse gives an empty object and no error, so a typo in a literal looks like an
// answer without keys. The helper above turns every single quote into a double one, so its texts
// can't hold an apostrophe.
QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

}  // namespace

// The rules of another user's profile, its shared media and the share target, without widgets.
class PeerRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row sets more than one relation, or an odd one, where the order of the tests in
    // actionAreaFor decides the result. The area is stored as an int, so that a failed comparison
    // prints a number.
    void actionAreaTakesTheFirstRelationThatHolds_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("area");
        QTest::newRow("busy wins") << json("{'isContact':true,'iBlockedThem':true}") << true << int(ActionArea::Busy);
        // Both flags hold; the user's own block is tested first and wins.
        QTest::newRow("both blocked: own block")
            << json("{'isBlocked':true,'iBlockedThem':true}") << false << int(ActionArea::IBlockedThem);
        QTest::newRow("blocked by them") << json("{'isBlocked':true,'isContact':true}") << false
                                         << int(ActionArea::BlockedByThem);
        // The request "r1" is read into the relation but has no effect, since isContact is tested
        // before pendingRequest.
        QTest::newRow("contact with a pending request")
            << json("{'isContact':true,'pendingRequest':'received','requestId':'r1'}") << false
            << int(ActionArea::Contact);
        QTest::newRow("received") << json("{'pendingRequest':'received','requestId':'r1'}") << false
                                  << int(ActionArea::RequestReceived);
        QTest::newRow("sent") << json("{'pendingRequest':'sent'}") << false << int(ActionArea::RequestSent);
        // fromCheck drops "maybe", so pendingRequest stays empty and no request area matches.
        QTest::newRow("other value is none")
            << json("{'pendingRequest':'maybe'}") << false << int(ActionArea::Stranger);
        QTest::newRow("empty answer") << "{}" << false << int(ActionArea::Stranger);
    }
    void actionAreaTakesTheFirstRelationThatHolds()
    {
        QFETCH(QString, check);
        QFETCH(bool, busy);
        QFETCH(int, area);
        const Relation relation = Relation::fromCheck(QJsonDocument::fromJson(check.toUtf8()).object());
        QCOMPARE(int(actionAreaFor(relation, busy)), area);
    }

    void namesComeFromTheProfile_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("seed");
        // Only the initial is upper-cased: "ann" gives "A", while the display name and the seed
        // keep the small letter.
        QTest::newRow("both names") << json("{'firstName':'ann','lastName':'Lee','username':'al'}") << "ann Lee"
                                    << "A"
                                    << "ann Lee";
        // The empty first name is dropped before joining, so the result is "Lee" and not " Lee".
        QTest::newRow("last only") << json("{'lastName':'Lee','firstName':''}") << "Lee"
                                   << "L"
                                   << "Lee";
        // The user name stands in for the colour seed only; the initial comes from the display
        // name and stays "?".
        QTest::newRow("no name: the user name") << json("{'username':'al'}") << ""
                                                << "?"
                                                << "al";
        QTest::newRow("nothing: the route's id") << "{}"
                                                 << ""
                                                 << "?"
                                                 << "route-id";
        // This letter takes two UTF-16 units. Taking the first QChar as the initial would give
        // half a character, so the expected initial is the whole pair.
        QTest::newRow("a name outside the basic plane") << json("{'firstName':'𝒜nn'}") << "𝒜nn"
                                                        << "𝒜"
                                                        << "𝒜nn";
    }
    void namesComeFromTheProfile()
    {
        QFETCH(QString, profile);
        QFETCH(QString, display);
        QFETCH(QString, initial);
        QFETCH(QString, seed);
        const Names names = namesOf(QJsonDocument::fromJson(profile.toUtf8()).object(), QStringLiteral("route-id"));
        QCOMPARE(names.displayName, display);
        QCOMPARE(names.initial, initial);
        QCOMPARE(names.colorSeed, seed);
        // Without an alias the title is the display name, and the fallback only when that is
        // empty, as in the two rows without a name.
        QCOMPARE(title(std::nullopt, names.displayName, "Profile"), display.isEmpty() ? QString("Profile") : display);
        QCOMPARE(title(QString("Alias"), names.displayName, "Profile"), QString("Alias"));
    }

    void reloadKeyChangesWithCountsAndTheLastRequest()
    {
        // The values follow the order of the fields: incoming, conversations, sent,
        // contactRequestSent. Each line below changes one of them, so a field left out of the
        // comparison would fail its own line. The extra parentheses keep the macro from splitting
        // its argument at the commas.
        const ReloadKey base{1, 2, 3, std::nullopt};
        QVERIFY((ReloadKey{2, 2, 3, std::nullopt}) != base);
        QVERIFY((ReloadKey{1, 3, 3, std::nullopt}) != base);
        QVERIFY((ReloadKey{1, 2, 4, std::nullopt}) != base);
        QVERIFY((ReloadKey{1, 2, 3, QString("u1")}) != base);
        QVERIFY((ReloadKey{1, 2, 3, std::nullopt}) == base);
    }

    void shareTextAndCopiedLinkUseThePublicSite()
    {
        const QString line = QStringLiteral("Contact in Zorva ID: Ann Lee");
        // The site ends in "/" here, yet the link has a single slash before "u".
        QCOMPARE(shareText(line, QString("ann"), "https://site.example/"),
                 QStringLiteral("Contact in Zorva ID: Ann Lee (@ann)\nhttps://site.example/u/ann"));
        // Without a user name there is no link to add, so the line comes back unchanged, with no
        // line break after it.
        QCOMPARE(shareText(line, std::nullopt, "https://site.example"), line);
        QCOMPARE(copiedText("Ann Lee", QString("ann"), "https://site.example"),
                 QStringLiteral("https://site.example/u/ann"));
        // With neither name there is nothing to copy. QString() equals any empty string here, null
        // or not.
        QCOMPARE(copiedText("", std::nullopt, "https://site.example"), QString());
        // A user name never adds path segments to the link.
        QCOMPARE(profileLink("https://site.example", "a/b?c"), QStringLiteral("https://site.example/u/a%2Fb%3Fc"));
    }

    // Separates what may be absent from what may not be wrong: a null or missing optional field is
    // accepted, a value of another type is refused, and the id must be a string.
    void itemsAreReadStrictly_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("valid");
        QTest::newRow("full") << json("{'id':'m1','fileSize':12,'sentAt':'2026-01-02T03:04:05Z','fileType':'video'}")
                              << true;
        QTest::newRow("nulls") << json("{'id':'m1','sentAt':null,'fileSize':null,'content':null}") << true;
        // The value has the right type and only its content is no date, so the item stays; the
        // number 5 as a date, further down, is refused.
        QTest::newRow("unparsable date only loses it") << json("{'id':'m1','sentAt':'yesterday'}") << true;
        QTest::newRow("missing id") << json("{'content':'x'}") << false;
        QTest::newRow("number id") << json("{'id':7}") << false;
        // A size must be a whole number: 1.5 is refused and not rounded.
        QTest::newRow("fraction size") << json("{'id':'m1','fileSize':1.5}") << false;
        QTest::newRow("text size") << json("{'id':'m1','fileSize':'12'}") << false;
        QTest::newRow("number name") << json("{'id':'m1','fileName':3}") << false;
        QTest::newRow("number date") << json("{'id':'m1','sentAt':5}") << false;
    }
    void itemsAreReadStrictly()
    {
        QFETCH(QString, item);
        QFETCH(bool, valid);
        // The first item is valid, so a refusal can only come from the row's item. It also shows
        // that one bad item fails the whole page instead of being skipped.
        const QByteArray page = "{\"items\":[{\"id\":\"ok\"}," + item.toUtf8() + "],\"nextCursor\":\"c2\"}";
        bool read = true;
        try {
            const SharedMediaPage p = SharedMediaPage::fromJson(QJsonDocument::fromJson(page).object());
            QCOMPARE(p.items.size(), size_t(2));
            QCOMPARE(p.nextCursor, std::optional<QString>("c2"));
        } catch (const JsonDecodeError&) {
            // Only the decoder's own error counts as a refusal; an exception of another type would
            // escape and fail the test.
            read = false;
        }
        QCOMPARE(read, valid);
    }
    void aPageNeedsItems()
    {
        // A page without "items" is an error, while an empty list is a valid page, and a null
        // cursor reads as no further page.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, SharedMediaPage::fromJson(object(json("{'nextCursor':'c'}"))));
        QVERIFY(!SharedMediaPage::fromJson(object(json("{'items':[],'nextCursor':null}"))).nextCursor);
    }

    void badges_data()
    {
        // A QVariant, because an invalid one can stand for an item without a file name, which a
        // QString column couldn't tell from an empty name.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("badge");
        // The last dot counts: "report.final.docx" gives "DOCX", not "FINA".
        QTest::newRow("report.final.docx") << QVariant("report.final.docx") << "DOCX";
        QTest::newRow("photo.jpeg") << QVariant("photo.jpeg") << "JPEG";
        QTest::newRow("archive.tar.gz") << QVariant("archive.tar.gz") << "GZ";
        // Without a dot the name itself is used, cut to four letters.
        QTest::newRow("README") << QVariant("README") << "READ";
        QTest::newRow("backup.restore") << QVariant("backup.restore") << "REST";
        QTest::newRow("none") << QVariant() << "FILE";
        // The emoji takes two UTF-16 units, so a plain cut after four would keep "ABC" and half of
        // it. The half is dropped and three letters remain.
        QTest::newRow("no half character") << QVariant(QString("x.abc😀")) << "ABC";
    }
    void badges()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, badge);
        const std::optional<QString> fileName = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
        QCOMPARE(shared_media::extensionBadge(fileName), badge);
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::newRow("0") << qint64(0) << "0 B"
                           << "en";
        QTest::newRow("1023") << qint64(1023) << "1023 B"
                              << "en";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB"
                              << "en";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB"
                              << "en";
        // The unit is chosen before rounding: 1048575 is still below 1024 * 1024, so it is divided
        // by 1024, and 1023.999 rounds up to "1024.0 KB". One byte more gives "1.0 MB".
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB"
                                 << "en";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB"
                                 << "en";
        // The units are the reader's.
        QTest::newRow("russian") << qint64(1536) << "1.5 КБ"
                                 << "ru";
        // The digits and the decimal point stay the same in these languages, and only the unit
        // changes.
        QTest::newRow("arabic") << qint64(1048576) << "1.0 م.ب"
                                << "ar";
        QTest::newRow("french") << qint64(500) << "500 o"
                                << "fr";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QFETCH(QString, language);
        // Made anew for each row, so no language carries over to the next; the check below must
        // come before *t is used.
        const std::unique_ptr<AppLocalizations> t = createAppLocalizations(language);
        QVERIFY(t);
        QCOMPARE(shared_media::formatSize(bytes, byteSizeUnits(*t)), text);
    }

    // An invalid QVariant in the link column means that no link may be found.
    void links_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QVariant>("link");
        // The comma is legal in an address but belongs to the sentence here, so it is cut from the
        // end.
        QTest::newRow("sentence comma left out") << "see https://a.example/x, ok" << QVariant("https://a.example/x");
        QTest::newRow("sentence end left out") << "Look: https://a.example/x." << QVariant("https://a.example/x");
        // The quote ends the address, so the JSON after it is left out.
        QTest::newRow("inside a JSON text") << "x{\"avatar\":\"http://127.0.0.1:8080/avatars/anna.png\"}"
                                            << QVariant("http://127.0.0.1:8080/avatars/anna.png");
        QTest::newRow("in brackets") << "(https://a.example/x)" << QVariant("https://a.example/x");
        // The closing bracket has its opening one inside the address and stays, whereas in the row
        // above it was opened before the address and goes.
        QTest::newRow("own brackets kept") << "https://w.example/Foo_(bar)" << QVariant("https://w.example/Foo_(bar)");
        QTest::newRow("query kept") << "https://a.example/s?q=1&b=2#top" << QVariant("https://a.example/s?q=1&b=2#top");
        // A scheme with nothing after it is no link.
        QTest::newRow("scheme alone") << "https://" << QVariant();
        QTest::newRow("first of two") << "http://one.example and https://two.example" << QVariant("http://one.example");
        // The scheme is matched in small letters only, so this text has no link.
        QTest::newRow("capital scheme") << "HTTP://A.EXAMPLE" << QVariant();
        QTest::newRow("no address") << "nothing here" << QVariant();
    }
    void links()
    {
        QFETCH(QString, content);
        QFETCH(QVariant, link);
        const std::optional<QString> found = shared_media::extractUrl(content);
        // Compares presence first: a failure returns from the slot here, so the value below is
        // read only when one is expected and found.
        QCOMPARE(found.has_value(), link.isValid());
        if (found)
            QCOMPARE(*found, link.toString());
    }

    // An address inside a message isn't enough for the links tab: the contact card with its avatar
    // address and the poll with one in its question are both dropped, as is the text without an
    // address.
    void linksTabKeepsOnlySentLinks()
    {
        SharedMediaPage page;
        const auto item = [](const char* id, const QString& content) {
            SharedMediaItem i;
            i.id = QString::fromLatin1(id);
            i.content = content;
            return i;
        };
        page.items = {item("text", "read https://a.example/x."),
                      item("contact",
                           conventions::encodeContactCard("Anna", QStringLiteral("u-anna"),
                                                          "http://127.0.0.1:8080/avatars/anna.png")),
                      item("poll", "[POLL]{\"question\":\"https://q.example\",\"options\":[\"a\",\"b\"]}"),
                      item("none", "no address here")};
        page.nextCursor = QStringLiteral("next");
        // Filters the page in place. The cursor must survive, since a page that loses its items
        // can still have further pages behind it.
        shared_media::keepLinks(page);
        QCOMPARE(page.items.size(), size_t(1));
        QCOMPARE(page.items[0].id, QStringLiteral("text"));
        QCOMPARE(*shared_media::linkOf(page.items[0]), QStringLiteral("https://a.example/x"));
        QCOMPARE(page.nextCursor, std::optional<QString>(QStringLiteral("next")));
        // The row's title is the link found in the text, not the whole message, wrapped by
        // isolatedName.
        QCOMPARE(SharedRowDelegate::title(SharedRowDelegate::Mode::Links, page.items[0], {}),
                 isolatedName(QStringLiteral("https://a.example/x")));
    }

    void datesKeepTheirZone()
    {
        // Half an hour before midnight UTC: a conversion to a zone one hour east would show
        // "01.04.26", so the expected date proves that the instant's own zone is kept.
        QCOMPARE(shared_media::shortDate(Instant::parse("2026-03-31T23:30:00Z")), QStringLiteral("31.03.26"));
        QCOMPARE(shared_media::shortDate(std::nullopt), QString());
        // A value that can't be read as a date gives an empty text instead of an error.
        QCOMPARE(shared_media::localDateTime(QJsonValue("not a date")), QString());
    }

    void callHistoryKeepsThisConversationsRecordingsAndSummaries()
    {
        // Call 1 has only a recording, 3 only a summary, 5 both, and 4 neither; 2 has both but
        // belongs to another conversation. An empty text counts as absent, so recordings are 1 and
        // 5 and summaries 3 and 5, in the order of the history.
        const QJsonArray history =
            QJsonDocument::fromJson(
                json(
                    "["
                    "{'id':'1','conversationId':'c1','startedAt':'2026-01-01T10:00:00Z',"
                    "'meetingSummary':{'recordingUrl':'https://r/1.m4a','summary':''}},"
                    "{'id':'2','conversationId':'c2','meetingSummary':{'recordingUrl':'https://r/"
                    "2.m4a','summary':'other'}},"
                    "{'id':'3','conversationId':'c1','meetingSummary':{'recordingUrl':'','summary':'Agreed on dates'}},"
                    "{'id':'4','conversationId':'c1','meetingSummary':null},"
                    "{'id':'5','conversationId':'c1','meetingSummary':{'recordingUrl':'https://r/"
                    "5.m4a','summary':'Both'}}"
                    "]")
                    .toUtf8())
                .array();
        const shared_media::CallMedia media = shared_media::callMediaOf(history, "c1");
        QCOMPARE(media.recordings.size(), 2);
        // The address is read from the top level of the result, although the history nests it in
        // "meetingSummary"; the call's "id" is kept beside it.
        QCOMPARE(media.recordings[0].value("recordingUrl").toString(), QStringLiteral("https://r/1.m4a"));
        QCOMPARE(media.recordings[1].value("id").toString(), QStringLiteral("5"));
        QCOMPARE(media.summaries.size(), 2);
        // The key also changes: "summary" in the history is "summaryText" in the result.
        QCOMPARE(media.summaries[0].value("summaryText").toString(), QStringLiteral("Agreed on dates"));
        // A null history is an empty one, but the text where an object belongs, below, is an
        // error.
        QVERIFY(shared_media::callMediaOf(QJsonValue(), "c1").recordings.isEmpty());
        const QJsonArray bad =
            QJsonDocument::fromJson(json("[{'conversationId':'c1','meetingSummary':'x'}]").toUtf8()).array();
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, shared_media::callMediaOf(bad, "c1"));
    }

    void playTimeShowsMinutesAndSecondsOnly_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // 3907 seconds are 65 minutes and 7 seconds; the full hour is dropped, which leaves 05:07.
        QTest::newRow("1 h 5 min 7 s") << qint64((3600 + 5 * 60 + 7) * 1000) << "05:07";
        QTest::newRow("zero") << qint64(0) << "00:00";
        // Part of a second is cut off, not rounded: 59900 ms stays at 59 and doesn't become 01:00.
        QTest::newRow("59.9 s") << qint64(59900) << "00:59";
    }
    void playTimeShowsMinutesAndSecondsOnly()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(shared_media::playTime(ms), text);
    }

    void summaryTitlesCutAt60WithoutSplittingACharacter()
    {
        const QString sixty(60, QLatin1Char('a'));
        // Exactly 60 is still uncut; the dots come with the 61st character and are added to the 60
        // that stay.
        QCOMPARE(shared_media::summaryTitle(sixty), sixty);
        QCOMPARE(shared_media::summaryTitle(sixty + "b"), sixty + "...");
        // The emoji fills units 60 and 61, so a cut after 60 would keep its first half. The title
        // stops before it, at 59 letters.
        const QString emojiAtCut = QString(59, QLatin1Char('a')) + QStringLiteral("😀tail");
        QCOMPARE(shared_media::summaryTitle(emojiAtCut), QString(59, QLatin1Char('a')) + "...");
    }

    void shareTargetNamesAndHandsOver()
    {
        ConversationEntity direct;
        direct.id = "d1";
        // With no name set, the last argument is the name shown.
        QCOMPARE(share_target::displayName(direct, "Group", "Dialog"), QStringLiteral("Dialog"));
        ConversationEntity group;
        group.type = "GROUP";
        group.name = "Team";
        QCOMPARE(share_target::displayName(group, "Group", "Dialog"), QStringLiteral("Team"));
        // Two shapes of a shared file: a map with a path and a type, and a bare path.
        const QVariantList files{QVariantMap{{"path", "/tmp/a.mp4"}, {"type", "video"}}, QString("/tmp/b.txt")};
        QCOMPARE(int(share_target::kindOf(files[0])), int(share_target::FileKind::Video));
        // Without a "type" the kind follows from the path, here its ".png" ending.
        QCOMPARE(int(share_target::kindOf(QVariantMap{{"path", "/tmp/p.png"}})), int(share_target::FileKind::Image));
        const QVariantMap chatOnly = share_target::chatExtra(files, std::nullopt, std::nullopt);
        QCOMPARE(chatOnly.keys(), QStringList{"sharedFiles"});
        // An empty topic id is still a given one: it must reach the chat, unlike nullopt above,
        // which adds no key.
        const QVariantMap withTopic = share_target::chatExtra(files, QString(), QString("General"));
        QCOMPARE(withTopic.value("topicId").toString(), QString());
        // value() gives an empty string for a missing key too, so only this check proves that
        // "topicId" was set.
        QVERIFY(withTopic.contains("topicId"));
        QCOMPARE(withTopic.value("topicTitle").toString(), QStringLiteral("General"));
        QCOMPARE(withTopic.value("sharedFiles").toList().size(), 2);
    }
};

// Starts a QCoreApplication without a GUI, so no slot may create a widget; what is called from the
// widget headers has to work without an instance.
QTEST_GUILESS_MAIN(PeerRulesTest)
#include "peer_rules_test.moc"
