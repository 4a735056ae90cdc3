// What the poll views read of the server's poll and what the creation sheet sends.

#include "app/features/messenger/domain/poll.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorva;

// Table-driven tests: Qt Test calls each slot ending in _data first, then runs the slot of the
// same name once per row. The slots share no state; each builds its own poll or draft.
class PollModelTest : public QObject {
    Q_OBJECT

private slots:
    void creationKeepsOnlyFilledFields_data()
    {
        // Column names and types have to match the QFETCH lines of the test slot, which look them
        // up by name at run time.
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("blank option dropped")
            << " Where? " << QStringList{"A", " ", "B"} << true << QStringList{"A", "B"};
        QTest::newRow("options trimmed") << "Q" << QStringList{" A ", "B\t"} << true << QStringList{"A", "B"};
        // In the rejected rows the expected options stay empty and are not compared, since there
        // is no draft to hold them.
        QTest::newRow("question of spaces") << "   " << QStringList{"A", "B"} << false << QStringList{};
        QTest::newRow("one filled option") << "Q" << QStringList{"A", " "} << false << QStringList{};
    }
    void creationKeepsOnlyFilledFields()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, fields);
        QFETCH(bool, valid);
        QFETCH(QStringList, options);
        const auto draft = polls::validatePoll(question, fields);
        QCOMPARE(draft.has_value(), valid);
        if (draft) {
            // The expected question is trimmed here rather than listed in the table, so " Where? "
            // has to come back as "Where?".
            QCOMPARE(draft->question, question.trimmed());
            QCOMPARE(draft->options, options);
        }
    }

    void barIsShareOfSixTenthsOfTheWindow_data()
    {
        QTest::addColumn<int>("votesFirst");
        QTest::addColumn<int>("votesOther");
        QTest::addColumn<double>("fraction");
        // 3 of 4 votes is a share of 0.75, and 0.75 * 0.6 = 0.45 of the window, or 450 of the 1000
        // used below.
        QTest::newRow("3 of 4") << 3 << 1 << 0.45;
        // Covers the zero total, where the share has to be 0 instead of the result of a division
        // by zero.
        QTest::newRow("no votes") << 0 << 0 << 0.0;
        QTest::newRow("all") << 2 << 0 << 0.6;
    }
    void barIsShareOfSixTenthsOfTheWindow()
    {
        QFETCH(int, votesFirst);
        QFETCH(int, votesOther);
        QFETCH(double, fraction);
        Poll poll;
        // Both options start without voters; the loops below add as many ids as the row asks for.
        Poll::Option first{"o1", "A", {}};
        Poll::Option other{"o2", "B", {}};
        for (int i = 0; i < votesFirst; ++i)
            first.voterIds << QStringLiteral("u%1").arg(i);
        for (int i = 0; i < votesOther; ++i)
            other.voterIds << QStringLiteral("v%1").arg(i);
        poll.options = {first, other};
        // QCOMPARE allows doubles a small relative difference, so rounding in the products does
        // not fail the row.
        QCOMPARE(polls::barWidth(1000, poll.shareOf(poll.options[0])), fraction * 1000);
    }

    // The footer counts people: one voter who picked two options of a multiple-choice poll is one.
    void votersAreCountedOncePerPerson_data()
    {
        // One inner list per option, holding the ids of those who picked it; a person in two lists
        // has voted twice.
        QTest::addColumn<QList<QStringList>>("votes");  // per option
        QTest::addColumn<int>("voters");
        QTest::addColumn<int>("votesCast");
        QTest::newRow("none") << QList<QStringList>{{}, {}} << 0 << 0;
        QTest::newRow("one person, two options") << QList<QStringList>{{"u1"}, {"u1"}} << 1 << 2;
        QTest::newRow("two people, one option each") << QList<QStringList>{{"u1"}, {"u2"}} << 2 << 2;
        // u2 appears under two options, so the lists hold 3 votes from 2 people; the third option
        // shows that an empty list adds nothing.
        QTest::newRow("two people, three votes") << QList<QStringList>{{"u1", "u2"}, {"u2"}, {}} << 2 << 3;
    }
    void votersAreCountedOncePerPerson()
    {
        QFETCH(QList<QStringList>, votes);
        QFETCH(int, voters);
        QFETCH(int, votesCast);
        Poll poll;
        poll.isMultiple = true;
        // The index serves as the option's id, which keeps the ids distinct; the counts read only
        // the voter lists.
        for (int i = 0; i < votes.size(); ++i)
            poll.options.push_back({QString::number(i), QStringLiteral("option"), votes[i]});
        QCOMPARE(poll.voterCount(), voters);
        QCOMPARE(poll.totalVotes(), votesCast);
    }

    // Options the client could not vote for are left out; odd votes count as none.
    void oddOptionsAreSkipped()
    {
        // Only "a" and "b" have a text id and survive. The numeric id 7 is not converted to text,
        // and the bare string counts as an object without an id.
        const QJsonObject json = QJsonDocument::fromJson(R"({
            "question": "Q", "isMultiple": true,
            "options": [
                {"id": "a", "text": "A", "votes": [{"userId": "u1"}]},
                {"text": "no id"},
                {"id": 7, "text": "numeric id"},
                "not an object",
                {"id": "b", "votes": "many"}
            ]})")
                                     .object();
        const std::optional<Poll> poll = Poll::fromJson(json);
        QVERIFY(poll);
        QCOMPARE(poll->question, QStringLiteral("Q"));
        QVERIFY(poll->isMultiple);
        QCOMPARE(int(poll->options.size()), 2);
        // "b" moves up to index 1 because skipped options leave no gap. Its missing text reads as
        // empty, and its "many" is no list, so the single vote is the one for "a".
        QCOMPARE(poll->options[1].id, QStringLiteral("b"));
        QCOMPARE(poll->options[1].text, QString());
        QCOMPARE(poll->totalVotes(), 1);
        // An array is valid JSON but no object, so there is no poll at all, unlike an object with
        // odd options.
        QVERIFY(!Poll::fromJson(QJsonArray{}));
    }
};

// Supplies main(). The moc include after it is needed because a class with Q_OBJECT is defined in
// a .cpp file.
QTEST_MAIN(PollModelTest)
#include "poll_test.moc"
