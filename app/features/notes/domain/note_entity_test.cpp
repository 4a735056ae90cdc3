/*
 * Checks the note record in its two incoming forms: the JSON text a device keeps for itself, and
 * the object a server sends. The stored form is written out byte for byte, read back and compared,
 * then probed with a table of broken and incomplete records. Reading is strict on the stored side,
 * where a bad record gives no note. The server reader gives defaults for texts it does not get,
 * but throws when the id or a time is missing or wrong.
 */
#include "app/features/notes/domain/note_entity.h"

#include "app/core/utils/json_reader.h"

#include <QJsonDocument>
#include <QTest>

using namespace zorva;

class NoteEntityTest : public QObject {
    Q_OBJECT

private slots:
    void storedTextKeepsItsKeysAndMicroseconds()
    {
        // Each field gets a value other than its default, apart from the conflict, so a field lost
        // in writing or reading shows up in the comparison.
        NoteEntity note;
        note.id = "n1";
        note.title = "Shop";
        note.content = "milk";
        note.source = NoteSource::Assistant;
        note.createdAt = Instant::fromUtc(2026, 3, 1, 9, 0, 0);
        // The six digits are there because 123456 µs is not a whole number of milliseconds. It
        // must come out as ".123456Z", while the whole second in `createdAt` comes out as ".000Z";
        // rounding to milliseconds would change the version an unsent edit is based on.
        note.updatedAt = Instant::fromUtc(2026, 3, 1, 9, 30, 5, 123456);
        note.localPending = true;
        // Compared as bytes, not as parsed JSON, so the order of the keys and the written null
        // count too.
        QCOMPARE(note.toStoredText(),
                 QByteArray("{\"id\":\"n1\",\"title\":\"Shop\",\"content\":\"milk\",\"source\":\"ASSISTANT\","
                            "\"createdAt\":\"2026-03-01T09:00:00.000Z\",\"updatedAt\":\"2026-03-01T09:30:05.123456Z\","
                            "\"localPending\":true,\"conflictedWith\":null}"));
        QCOMPARE(NoteEntity::fromStoredText(QString::fromUtf8(note.toStoredText())), std::optional(note));

        // The copy differs from `note` in this one field, so the checks below hold only if
        // equality and hash both take the conflict into account.
        const NoteEntity conflicted = note.copyWith({.conflictedWith = QJsonObject{{"title", "theirs"}}});
        QCOMPARE(NoteEntity::fromStoredText(QString::fromUtf8(conflicted.toStoredText())), std::optional(conflicted));
        QVERIFY(conflicted != note);
        QVERIFY(qHash(conflicted) != qHash(note));
        QCOMPARE(conflicted.copyWith({.clearConflict = true}), note);
        QCOMPARE(note.toString(),
                 QString("NoteEntity(id: n1, title: Shop, content: milk, source: NoteSource.assistant, "
                         "createdAt: 2026-03-01T09:00:00.000Z, updatedAt: 2026-03-01T09:30:05.123456Z, "
                         "localPending: true, conflictedWith: null)"));
        QCOMPARE(conflictResolutionText(ConflictResolution::KeepMine), QString("ConflictResolution.keepMine"));
        // The number matters: the conflict dialog hands its answer over as an int and casts it
        // back to this enum.
        QCOMPARE(int(ConflictResolution::AcceptServer), 1);
    }

    void readingStoredRecords_data()
    {
        QTest::addColumn<QString>("extra");  // keys after "id", "title", "content"
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("localPending");
        QTest::addColumn<bool>("conflicted");
        // Valid times for the rows that test some other key, so that such a row can fail only on
        // the key it names.
        const QString times = R"("createdAt":"2026-03-01T09:00:00.000Z","updatedAt":"2026-03-01T09:00:00.000Z")";
        // The values after the text follow the columns: readable, source (0 is Manual, 1 is
        // Assistant), pending, conflicted. For an unreadable row the last three are fillers that
        // the test does not look at.
        QTest::newRow("source MANUAL") << times + R"(,"source":"MANUAL")" << true << 0 << false << false;
        QTest::newRow("source missing") << times << true << 0 << false << false;
        QTest::newRow("source null") << times + R"(,"source":null)" << true << 0 << false << false;
        QTest::newRow("source ASSISTANT") << times + R"(,"source":"ASSISTANT")" << true << 1 << false << false;
        // An unknown source makes a stored record unreadable, whereas the server reader below
        // takes "ROBOT" as Manual.
        QTest::newRow("source other") << times + R"(,"source":"VOICE")" << false << 0 << false << false;
        QTest::newRow("pending null") << times + R"(,"localPending":null)" << true << 0 << false << false;
        QTest::newRow("pending true") << times + R"(,"localPending":true)" << true << 0 << true << false;
        QTest::newRow("pending text") << times + R"(,"localPending":"yes")" << false << 0 << false << false;
        QTest::newRow("conflict object") << times + R"(,"conflictedWith":{"a":1})" << true << 0 << false << true;
        QTest::newRow("conflict list") << times + R"(,"conflictedWith":[1])" << false << 0 << false << false;
        // A time without a zone is read as local time, so the moment depends on the machine; the
        // test therefore asks only whether the time is valid.
        QTest::newRow("time without zone") << R"("createdAt":"2026-03-01T09:00:00","updatedAt":"2026-03-01")" << true
                                           << 0 << false << false;
        QTest::newRow("time not a date") << R"("createdAt":"soon","updatedAt":"2026-03-01T09:00:00Z")" << false << 0
                                         << false << false;
        QTest::newRow("time missing") << R"("createdAt":"2026-03-01T09:00:00Z")" << false << 0 << false << false;
    }
    void readingStoredRecords()
    {
        QFETCH(QString, extra);
        QFETCH(bool, readable);
        QFETCH(int, source);
        QFETCH(bool, localPending);
        QFETCH(bool, conflicted);
        // `extra` is glued on after a comma, so a row must supply at least one key or the text
        // would not be JSON.
        const QString text = R"({"id":"n1","title":"t","content":"c",)" + extra + "}";
        const std::optional<NoteEntity> note = NoteEntity::fromStoredText(text);
        // Comparing first makes an unexpected result fail here; the return below then ends the
        // rows that are rightly unreadable before the note is dereferenced.
        QCOMPARE(note.has_value(), readable);
        if (!note)
            return;
        QCOMPARE(int(note->source), source);
        QCOMPARE(note->localPending, localPending);
        QCOMPARE(note->conflictedWith.has_value(), conflicted);
        QVERIFY(note->createdAt.isValid());
    }

    void storedTextThatIsNotARecord()
    {
        // Three levels of failure: text that does not parse, JSON that is not an object, and an
        // object with a number as its id and no times. None of them may throw out of
        // fromStoredText().
        QVERIFY(!NoteEntity::fromStoredText("not json"));
        QVERIFY(!NoteEntity::fromStoredText("[]"));
        QVERIFY(!NoteEntity::fromStoredText(R"({"id":1,"title":"t","content":"c"})"));
    }

    void readingServerNotes()
    {
        // The title is null and the content absent, and both must read as empty text; the key
        // "extra" must be ignored.
        const NoteEntity note = noteFromServerJson(
            {{"id", "s1"}, {"createdAt", "2026-03-01T09:00:00Z"}, {"updatedAt", "2026-03-01T10:00:00.000001Z"},
             {"source", "ASSISTANT"}, {"title", QJsonValue()}, {"extra", 5}});
        QCOMPARE(note.title, QString());
        QCOMPARE(note.content, QString());
        QCOMPARE(note.source, NoteSource::Assistant);
        // The time ends in .000001 s, so the remainder within its second is exactly 1 µs.
        QCOMPARE(note.updatedAt.microsecondsSinceEpoch() % 1000000, 1);
        QVERIFY(!note.localPending);
        QCOMPARE(noteFromServerJson({{"id", "s"}, {"createdAt", "2026-03-01"}, {"updatedAt", "2026-03-01"},
                                     {"source", "ROBOT"}})
                     .source,
                 NoteSource::Manual);
        // The first object lacks `updatedAt`; the second has a number as its id and a time that
        // does not parse.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, noteFromServerJson({{"id", "s"}, {"createdAt", "2026-03-01"}}));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                                 noteFromServerJson({{"id", 3}, {"createdAt", "x"}, {"updatedAt", "2026-03-01"}}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(NoteEntityTest)
#include "note_entity_test.moc"
