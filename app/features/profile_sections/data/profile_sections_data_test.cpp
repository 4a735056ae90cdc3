/*
 * Tests profile sections from JSON decoding up to the bloc, against a local development server,
 * and checks the voice helpers as plain functions. Before each test function or data row, init()
 * builds a new chain of REST fixture, remote data source, repository and bloc on a fake clock. The
 * bloc tests add an event, let waitFor() run the event loop and move the clock, then check both
 * the bloc's state and the requests in the server's journal. Malformed writes go to the server as
 * raw requests, past the app's own client.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/json_reader.h"
#include "app/features/profile_sections/data/profile_sections_remote_data_source.h"
#include "app/features/profile_sections/data/profile_sections_repository_impl.h"
#include "app/features/profile_sections/domain/profile_sections_bloc.h"
#include "app/features/profile_sections/domain/section_voice_script.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Builds a section as the server would send it, with an id derived from the type, such as
// "s-SKILLS". Passing QJsonValue::Undefined as visibility leaves the key out, which lets a row
// test a missing key apart from an unknown value.
QJsonObject section(const QString& type, const QJsonValue& content, const QJsonValue& visibility = "PRIVATE")
{
    QJsonObject s{{"id", "s-" + type},
                  {"userId", "u1"},
                  {"type", type},
                  {"content", content},
                  {"updatedAt", "2026-03-01T09:30:00.000Z"}};
    if (!visibility.isUndefined())
        s.insert("visibility", visibility);
    return s;
}

// QJsonObject keeps its keys sorted, so this text is alphabetical whatever order was sent.
// Expected strings compared with it must be alphabetical too, and it can't prove the order on the
// wire.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

class ProfileSectionsDataTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Members are destroyed in reverse order, so the bloc goes before the REST fixture and the
    // fixture before the clock it was built on. Keep this order of declaration.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<ProfileSectionsBloc> bloc_;
    // The signed-in user of the current test: the id names the owner of seeded sections, the
    // access token signs requests.
    DevServer::Tokens ann_;

    // Runs the event loop until `done` accepts the state, for at most ten seconds of real time.
    // Each round also moves the fake clock by 10 ms, so that waits measured on that clock can end.
    // A timeout is not reported: the current state is returned as it is, and the caller has to
    // check it. A pointer taken into the result is good only until the bloc changes state.
    template <typename Done> const ProfileSectionsState& waitFor(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before any event is processed, so a state that already fits
        // returns at once, even if it stems from an earlier event.
        while (!done(bloc_->state()) && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock_->advance(10ms);
        }
        return bloc_->state();
    }
    // Initial and Loading keep it waiting, Loaded and Error end it. After a write, which shows no
    // loading state, an older Loaded would end it at once; see the delete step in
    // writesThenReloads().
    const ProfileSectionsState& waitForSettled()
    {
        return waitFor([](const ProfileSectionsState& s) {
            return std::holds_alternative<ProfileSectionsLoaded>(s) || std::holds_alternative<ProfileSectionsError>(s);
        });
    }
    // Matches the path by its start, so "/profile-sections/LIKES" counts as well, while the
    // seeding route under "/__test__" does not.
    QJsonArray journalOf(const QByteArray& method)
    {
        QJsonArray out;
        for (const QJsonValue& entry : server_.journal())
            if (entry["path"].toString().startsWith("/profile-sections") && entry["method"].toString() == method)
                out.append(entry);
        return out;
    }
    // Stores sections through the server's test route, which takes the user's id in the body
    // instead of a bearer token. That way a test can plant values the app's typed writes can't
    // express, such as the type "HOBBIES". A failed QCOMPARE returns from this helper only, not
    // from the calling test.
    void seed(const QJsonArray& sections)
    {
        QCOMPARE(server_.request("PUT", "/__test__/profile-sections", {{"userId", ann_.userId}, {"sections", sections}})
                     .status,
                 200);
    }

private slots:
    // The server is started once for the whole class and merely reset between tests. If this check
    // fails, Qt Test skips the test functions.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // The bloc and the fixture from the previous test must go before the clock is replaced
        // below, as the fixture was built on a reference to the old one.
        bloc_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        auto remote = std::make_shared<ProfileSectionsRemoteDataSource>(rest_->dio);
        bloc_ = std::make_shared<ProfileSectionsBloc>(std::make_shared<ProfileSectionsRepositoryImpl>(remote));
        // Tokens are minted after the server's reset and put into the new fixture, so the requests
        // of this test carry a token from the current server state.
        ann_ = server_.mintTokens();
        rest_->tokens->access = ann_.accessToken;
        // Comes last so that the setup's own requests don't count; tests compare exact numbers of
        // journal entries.
        server_.clearJournal();
    }

    // In rows marked invalid the last two columns are placeholders, as decodesSections() returns
    // before reading them against a result.
    void decodesSections_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("freeText");  // "<none>" for none
        const QJsonObject full{{"items", QJsonArray{"C++", "Qt"}}, {"freeText", "Desktop"}};
        QTest::newRow("complete") << section("SKILLS", full) << true << QStringList{"C++", "Qt"} << "Desktop";
        // A missing and a null "items" both decode to an empty list, and a missing or null
        // "freeText" to no value. Wrong types are treated differently: they reject the section.
        QTest::newRow("items missing") << section("LIKES", QJsonObject{{"freeText", "x"}}) << true << QStringList{}
                                       << "x";
        QTest::newRow("items null") << section("LIKES", QJsonObject{{"items", QJsonValue::Null}}) << true
                                    << QStringList{} << "<none>";
        QTest::newRow("freeText null") << section(
            "LIKES", QJsonObject{{"items", QJsonArray{"a"}}, {"freeText", QJsonValue::Null}})
                                       << true << QStringList{"a"} << "<none>";
        // One bad element rejects the whole section; the valid "a" before the 3 is not kept.
        QTest::newRow("item not text") << section("LIKES", QJsonObject{{"items", QJsonArray{"a", 3}}}) << false
                                       << QStringList{} << "";
        QTest::newRow("freeText a number")
            << section("LIKES", QJsonObject{{"freeText", 3}}) << false << QStringList{} << "";
        QTest::newRow("unknown type") << section("HOBBIES", full) << false << QStringList{} << "";
        // Type names are matched with their case: "SKILLS" decodes, "skills" does not.
        QTest::newRow("lower-case type") << section("skills", full) << false << QStringList{} << "";
        QTest::newRow("visibility missing")
            << section("SKILLS", full, QJsonValue::Undefined) << false << QStringList{} << "";
        QTest::newRow("visibility unknown") << section("SKILLS", full, "FRIENDS") << false << QStringList{} << "";
        QJsonObject noDate = section("SKILLS", full);
        noDate.remove("updatedAt");
        QTest::newRow("updatedAt missing") << noDate << false << QStringList{} << "";
        // The key is present with a null value here. A null content is an error, although null is
        // accepted for the fields inside it.
        QTest::newRow("content missing") << section("SKILLS", QJsonValue::Null) << false << QStringList{} << "";
    }
    void decodesSections()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        QFETCH(QStringList, items);
        QFETCH(QString, freeText);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, ProfileSectionEntity::fromJson(json));
            return;
        }
        const ProfileSectionEntity decoded = ProfileSectionEntity::fromJson(json);
        QCOMPARE(decoded.content.items, items);
        // The marker keeps "no text" apart from an empty text, which would compare as "".
        QCOMPARE(decoded.content.freeText.value_or("<none>"), freeText);
        // Encoding writes the same six keys in order, content with both of its keys.
        const ProfileSectionEntity again =
            ProfileSectionEntity::fromJson(QJsonDocument::fromJson(decoded.toJson().toJson()).object());
        QCOMPARE(again, decoded);
        // Checked on the raw text, because parsing into a QJsonObject would sort the keys and hide
        // their order.
        QVERIFY(decoded.toJson().toJson().startsWith(R"({"id":)"));
        QVERIFY(decoded.toJson().toJson().contains(R"("content":{"items":)"));
    }

    // Compares the raw bytes, so both the key order and the explicit null for a missing
    // description are fixed. The voice session's directWriteBody() differs on this point and
    // leaves the key out.
    void upsertBodyKeepsKeyOrderAndNullDescription()
    {
        const QByteArray body =
            ProfileSectionsRemoteDataSource::upsertBody(SectionType::likes, SectionContent{{"Tea"}, std::nullopt},
                                                        SectionVisibility::contacts)
                .toJson();
        QCOMPARE(body,
                 QByteArray(R"({"type":"LIKES","content":{"items":["Tea"],"freeText":null},"visibility":"CONTACTS"})"));
    }

    void loadsEmptyAndFailsWholeOnOneBadElement()
    {
        bloc_->add(LoadMySections{});
        // Checked before the event loop has run: add() itself must move the bloc to Loading.
        QVERIFY(std::holds_alternative<ProfileSectionsLoading>(bloc_->state()));
        const auto* loaded = std::get_if<ProfileSectionsLoaded>(&waitForSettled());
        QVERIFY(loaded);
        QVERIFY(loaded->sections.isEmpty());

        // The first section is valid and the second has an unknown type. The load has to end in an
        // error instead of showing the valid one alone.
        seed({section("SKILLS", QJsonObject{{"items", QJsonArray{"C++"}}}),
              section("HOBBIES", QJsonObject{{"items", QJsonArray{"x"}}})});
        // The bloc is still in Loaded from the first load. The wait below sees the new result only
        // because add() replaces that state with Loading right away. The `loaded` pointer must not
        // be used from here on.
        bloc_->add(LoadMySections{});
        QVERIFY(std::holds_alternative<ProfileSectionsError>(waitForSettled()));
    }

    // Each successful write reloads the list; the server's "updatedAt" is its own.
    void writesThenReloads()
    {
        QList<std::pair<std::uint64_t, bool>> settled;
        connect(bloc_.get(), &ProfileSectionsBloc::upsertSettled, this, [&settled](std::uint64_t t, bool ok) {
            settled.append({t, ok});
        });
        // The ticket is taken before the write is added, so the settled signal can be matched to
        // this very write.
        const std::uint64_t ticket = bloc_->nextTicket();
        bloc_->add(UpsertSection{SectionType::skills, SectionContent{{"C++"}, std::nullopt},
                                 SectionVisibility::private_, ticket});
        // No loading state for a write.
        QVERIFY(std::holds_alternative<ProfileSectionsInitial>(bloc_->state()));
        const auto* loaded = std::get_if<ProfileSectionsLoaded>(&waitForSettled());
        QVERIFY(loaded);
        QCOMPARE(loaded->sections.size(), 1);
        QCOMPARE(loaded->sections[0].type, SectionType::skills);
        // The request carries no date, so this value must come from the server.
        QVERIFY(loaded->sections[0].updatedAt.isAfter(Instant::fromUtc(2026, 1, 1)));
        const QJsonArray puts = journalOf("PUT");
        QCOMPARE(puts.size(), 1);
        // Keys are in alphabetical order because compact() sorts them; the order on the wire is
        // covered by upsertBodyKeepsKeyOrderAndNullDescription().
        QCOMPARE(compact(puts[0]["body"].toObject()),
                 QByteArray(R"({"content":{"freeText":null,"items":["C++"]},"type":"SKILLS","visibility":"PRIVATE"})"));
        // Exactly one read: the write triggers the reload, and nothing was loaded before it.
        QCOMPARE(journalOf("GET").size(), 1);
        QCOMPARE(settled, (QList<std::pair<std::uint64_t, bool>>{{ticket, true}}));

        bloc_->add(DeleteSection{SectionType::likes});
        // The state is still Loaded from the upsert, so waitForSettled() alone would return before
        // the delete was even sent. The second GET in the journal shows that the delete's reload
        // has begun.
        waitFor([this](const ProfileSectionsState&) { return journalOf("GET").size() == 2; });
        QCOMPARE(journalOf("DELETE").at(0)["path"].toString(), QString("/profile-sections/LIKES"));
        QVERIFY(std::holds_alternative<ProfileSectionsLoaded>(waitForSettled()));
    }

    void failedWriteEndsInErrorWithoutReload()
    {
        QList<bool> settled;
        connect(bloc_.get(), &ProfileSectionsBloc::upsertSettled, this,
                [&settled](std::uint64_t, bool ok) { settled.append(ok); });
        // Only the PUT is scripted to fail, so a reload sent by mistake would still show up as a
        // GET in the journal.
        server_.scriptAnswer("/profile-sections", 500, QJsonObject{{"message", "boom"}}, 1, "PUT");
        bloc_->add(UpsertSection{SectionType::skills, SectionContent{{"C++"}, std::nullopt}, SectionVisibility::public_,
                                 bloc_->nextTicket()});
        const auto* error = std::get_if<ProfileSectionsError>(&waitForSettled());
        QVERIFY(error);
        // Only the start of the message is fixed, so the wording after the status code may change.
        QVERIFY2(error->message.startsWith("ApiException(500): "), qPrintable(error->message));
        QCOMPARE(journalOf("GET").size(), 0);
        // Read without another wait: the signal must have been sent by the time the error state is
        // seen, exactly once and with false.
        QCOMPARE(settled, QList<bool>{false});
    }

    // Each PUT row spoils one field and keeps the others valid, so a 400 can be traced to that
    // field. The DELETE row puts the unknown type in the path.
    void serverRefusesMalformedWrites_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        const QJsonObject content{{"items", QJsonArray{"a"}}};
        QTest::newRow("type") << QByteArray("PUT") << "/profile-sections"
                              << QJsonObject{{"type", "HOBBIES"}, {"content", content}, {"visibility", "PUBLIC"}};
        QTest::newRow("visibility") << QByteArray("PUT") << "/profile-sections"
                                    << QJsonObject{{"type", "LIKES"}, {"content", content}, {"visibility", "ALL"}};
        QTest::newRow("item") << QByteArray("PUT") << "/profile-sections"
                              << QJsonObject{{"type", "LIKES"},
                                             {"content", QJsonObject{{"items", QJsonArray{1}}}},
                                             {"visibility", "PUBLIC"}};
        QTest::newRow("freeText") << QByteArray("PUT") << "/profile-sections"
                                  << QJsonObject{{"type", "LIKES"},
                                                 {"content", QJsonObject{{"freeText", true}}},
                                                 {"visibility", "PUBLIC"}};
        QTest::newRow("delete type") << QByteArray("DELETE") << "/profile-sections/HOBBIES" << QJsonObject{};
    }
    void serverRefusesMalformedWrites()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        // The header is built by hand because these requests don't pass through the REST fixture,
        // which would otherwise supply the token.
        const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", "Bearer " + ann_.accessToken.toUtf8()}};
        QCOMPARE(server_.request(method, path, body, auth).status, 400);
        // Without the header even a well-formed read is refused, so the 400 above was given to a
        // signed-in user.
        QCOMPARE(server_.request("GET", "/profile-sections", {}, {}).status, 401);
    }

    // The voice session's tool: exact-match tag merge and the description rule.
    void toolMerge_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QStringList>("mergedTags");
        QTest::addColumn<QString>("mergedDescription");
        QTest::addColumn<bool>("fails");
        QTest::newRow("repeated tag added once") << QStringList{"Go"} << "" << QByteArray(R"({"items":["C++","Go"]})")
                                                 << QStringList{"Go", "C++"} << "" << false;
        // Tags are compared with their case, so "Go" is added beside "go".
        QTest::newRow("case variant is new")
            << QStringList{"go"} << "" << QByteArray(R"({"items":["Go"]})") << QStringList{"go", "Go"} << "" << false;
        // A description of blanks counts as empty: the result is "x", with no leading blanks or
        // line break.
        QTest::newRow("empty description takes text")
            << QStringList{} << "  " << QByteArray(R"({"freeText":"x"})") << QStringList{} << "x" << false;
        // The old text is trimmed before the new one is added: " Likes tea " and "x" give "Likes
        // tea", a line break, "x".
        QTest::newRow("text appended on a new line")
            << QStringList{} << " Likes tea " << QByteArray(R"({"freeText":"x"})") << QStringList{} << "Likes tea\nx"
            << false;
        // A plain substring is enough to count as present: "tea" occurs in "Likes tea", so nothing
        // is appended.
        QTest::newRow("contained text unchanged") << QStringList{} << "Likes tea" << QByteArray(R"({"freeText":"tea"})")
                                                  << QStringList{} << "Likes tea" << false;
        QTest::newRow("empty freeText ignored")
            << QStringList{} << "a" << QByteArray(R"({"freeText":""})") << QStringList{} << "a" << false;
        // Items are merged one at a time. "a" is in the list when the 2 throws, and "b" is never
        // reached.
        QTest::newRow("bad item keeps earlier ones")
            << QStringList{} << "" << QByteArray(R"({"items":["a",2,"b"]})") << QStringList{"a"} << "" << true;
    }
    void toolMerge()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, description);
        QFETCH(QByteArray, arguments);
        QFETCH(QStringList, mergedTags);
        QFETCH(QString, mergedDescription);
        QFETCH(bool, fails);
        bool threw = false;
        try {
            // Changes `tags` and `description` in place, so the comparisons below also show what
            // remains after a throw.
            section_voice::mergeArguments(QJsonDocument::fromJson(arguments).object(), tags, description);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        QCOMPARE(threw, fails);
        QCOMPARE(tags, mergedTags);
        QCOMPARE(description, mergedDescription);
    }

    // A description that is blank after trimming drops the "freeText" key, while "items" is
    // written even when empty. Other text is sent trimmed: " x " becomes "x".
    void directWriteOmitsEmptyDescription()
    {
        QCOMPARE(
            section_voice::directWriteBody(SectionType::skills, {"C++"}, "  ", SectionVisibility::private_).toJson(),
            QByteArray(R"({"type":"SKILLS","content":{"items":["C++"]},"visibility":"PRIVATE"})"));
        QCOMPARE(section_voice::directWriteBody(SectionType::skills, {}, " x ", SectionVisibility::public_).toJson(),
                 QByteArray(R"({"type":"SKILLS","content":{"items":[],"freeText":"x"},"visibility":"PUBLIC"})"));
    }

    // An expected text that starts with an ellipsis lists fragments, parted by further ellipses,
    // that must occur in the result; any other text must match in full. A blank description is
    // replaced by a word in the language of the instructions, and "ar" gets the English text.
    void instructions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en empty") << "en"
                                  << " "
                                  << "You are a Zorva ID voice assistant helping fill the \"Skills\" section of the "
                                     "user's profile. Speak in the same language as the user. Be concise. Current "
                                     "section content: tags: [C++, Qt], description: \"empty\". Start the conversation "
                                     "— greet and ask about this section's content, offer help. Ask clarifying "
                                     "questions to better understand and fill this section. When you learn something "
                                     "new — immediately call upsert_section to save. Merge new tags with existing "
                                     "ones, don't replace.";
        QTest::newRow("ar uses English") << "ar"
                                         << " Ten years "
                                         << "…description: \"Ten years\". Start";
        QTest::newRow("ru empty") << "ru"
                                  << ""
                                  << "…теги: [C++, Qt], описание: \"пусто\". Начни";
        QTest::newRow("ru text") << "ru"
                                 << " Десять лет "
                                 << "…раздел \"Skills\" профиля…описание: \"Десять лет\"";
    }
    void instructions()
    {
        QFETCH(QString, language);
        QFETCH(QString, description);
        QFETCH(QString, expected);
        const QString text = section_voice::instructions(language, "Skills", {"C++", "Qt"}, description);
        if (!expected.startsWith(QChar(0x2026))) {
            QCOMPARE(text, expected);
            return;
        }
        // The leading ellipsis yields an empty first part, which is skipped. The "ru text" row
        // leaves two fragments, and their order in the text is not checked.
        for (const QString& part : expected.split(QChar(0x2026), Qt::SkipEmptyParts))
            QVERIFY2(text.contains(part), qPrintable(part));
        if (language == "ru") {
            QVERIFY(text.contains("только по-русски"));
            QVERIFY(text.contains("upsert_section"));
        }
    }

    void toolNamesTheSectionType()
    {
        const QByteArray tool = section_voice::toolDefinition("Skills", SectionType::skills).toJson();
        const QJsonObject parsed = QJsonDocument::fromJson(tool).object();
        // keys() returns sorted names, so this proves which keys exist; the raw text in the next
        // check proves that "type" and "name" come first.
        QCOMPARE(QStringList(parsed.keys()), (QStringList{"description", "name", "parameters", "type"}));
        QVERIFY(tool.startsWith("{\"type\":\"function\",\"name\":\"upsert_section\",\"description\":"));
        QCOMPARE(parsed["description"].toString(),
                 QString("Save/update the current section \"Skills\" (type: SKILLS). "
                         "Merge new items with existing, don't replace."));
        // The schema has no "required" list, so a call may carry only tags or only text, as the
        // toolMerge() rows do.
        QCOMPARE(compact(parsed["parameters"].toObject()),
                 QByteArray("{\"properties\":{\"freeText\":{\"type\":\"string\"},\"items\":{\"items\":"
                            "{\"type\":\"string\"},\"type\":\"array\"}},\"type\":\"object\"}"));
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below; without it the Q_OBJECT class would not link.
QTEST_MAIN(ProfileSectionsDataTest)
#include "profile_sections_data_test.moc"
