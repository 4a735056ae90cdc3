/*
 * Drives a real chat list widget over made-up conversations and checks what it lays out, paints
 * and reports. Message builders fill a model, the delegate reads that model, and the view lays out
 * and paints its rows through the delegate; ListRig bundles the three, while tests that need a
 * themed or localized parent build them by hand. A typical test changes messages, surroundings or
 * input, calls doItemsLayout() to have the geometry at once, then compares rectangles, signals or
 * grabbed pixels. Layout rectangles are relative to their row, so they are shifted by the row's
 * place before a click or a pixel lookup. The analyst and transport widgets near the end are
 * tested on their own, without a list.
 */
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/ink_probe.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/widgets/analyst_seam_widget.h"
#include "app/features/chat_room/presentation/widgets/analyst_streaming_bubble.h"
#include "app/features/chat_room/presentation/widgets/chat_transport_badge.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/messenger_store.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace zorva;

namespace {

using Steps = QList<QPair<QString, int>>;

// Builds `count` messages, oldest first. Senders repeat every three messages and texts every four,
// so a sender and text pair comes back after twelve. The default -1 for `videoNoteAt` matches no
// index and leaves the conversation all text.
std::vector<MessageEntity> conversation(int count, int videoNoteAt = -1)
{
    // One short text, one of medium length, one that wraps and one with hard line breaks. The rows
    // therefore differ in height, and a view that assumed a uniform height would put them in the
    // wrong place.
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and the people who will come along"),
        QStringLiteral("line one\nline two\nline three")};
    std::vector<MessageEntity> list;
    const Instant start = Instant::fromUtc(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        MessageEntity m;
        // Padded to five digits: index 30 becomes "m00030", the id seenOnlyAboveSixtyPercent looks
        // up. Tests that follow a message across a model change rely on these ids being unique.
        m.id = QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0'));
        m.conversationId = QStringLiteral("c");
        // Indexes 0, 3, 6 and so on are the user's own, the two between them come from "ann".
        // Tests that need a certain sender for a message overwrite this field.
        m.senderId = i % 3 ? QStringLiteral("ann") : QStringLiteral("me");
        m.content = texts.at(i % texts.size());
        // Messages stand 50 minutes apart, so 40 of them span 32.5 hours and cross a day boundary.
        // The widening to 64 bits comes before the multiplication, which keeps the product out of
        // int range trouble for large counts.
        m.sentAt = start.addSeconds(std::int64_t(i) * 3000);
        if (i == videoNoteAt) {
            // The sender is forced, because the index alone could make the note an own message: 30
            // % 3 is 0, which is "me". An incoming note is what the visibility test needs.
            m.senderId = QStringLiteral("ann");
            m.fileUrl = QStringLiteral("https://files.test/note.mp4");
            m.fileType = QStringLiteral("video_note");
            m.content.clear();
        }
        list.push_back(std::move(m));
    }
    return list;
}

// One conversation with every row the list draws: runs of texts, links, line breaks, emoji, edits,
// mesh marks, reactions, media placeholders, a contact card, a video note, system lines, missed
// calls and a call invitation, over several days.
std::vector<MessageEntity> everyKind()
{
    std::vector<MessageEntity> list;
    const Instant start = Instant::fromUtc(2024, 3, 1, 9);
    // Appends a message and returns a reference into the vector, for the caller to fill in the
    // rest. The next call may reallocate the vector, so a returned reference must be finished with
    // before anything else is added.
    auto add = [&](const QString& sender, const QString& content) -> MessageEntity& {
        MessageEntity m;
        m.id = QStringLiteral("k%1").arg(list.size(), 3, 10, QLatin1Char('0'));
        m.conversationId = QStringLiteral("c");
        m.senderId = sender;
        m.content = content;
        // The size is read before the push, so the first message is k000 at the start time and
        // each later one follows 7000 seconds after. The eighteenth and last is 17 * 7000 = 119000
        // seconds in, about 33 hours later.
        m.sentAt = start.addSeconds(std::int64_t(list.size()) * 7000);
        list.push_back(std::move(m));
        return list.back();
    };
    const QString me = QStringLiteral("me"), ann = QStringLiteral("ann");
    add(me, QStringLiteral("{\"action\":\"group_created\"}")).isSystem = true;
    add(ann, QStringLiteral("ok"));
    add(ann, QStringLiteral("See you tomorrow at ten, and bring the report please 👍"));
    add(me,
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going with "
                       "https://zorva.test/plan and the budget"))
        .isRead = true;
    add(me, QStringLiteral("line one\nline two")).isEdited = true;
    add(ann, QStringLiteral("Missed call")).isSystem = true;
    add(me, QStringLiteral("Missed call")).isSystem = true;
    auto& reacted = add(ann, QStringLiteral("Reactions below"));
    // Each entry is an emoji with the user who gave it. Two users share the first emoji and one
    // gave the second, so the bubble has both a count above one and a count of one to show.
    reacted.reactions = {{QStringLiteral("👍"), me}, {QStringLiteral("👍"), ann}, {QStringLiteral("🔥"), ann}};
    add(me, QStringLiteral("via the mesh")).transport = QStringLiteral("mesh");
    auto& image = add(ann, QStringLiteral("a caption under the picture"));
    image.fileUrl = QStringLiteral("https://files.test/p.jpg");
    image.fileType = QStringLiteral("image");
    auto& doc = add(me, QStringLiteral("report.pdf"));
    doc.fileUrl = QStringLiteral("https://files.test/report.pdf");
    doc.fileName = QStringLiteral("report.pdf");
    doc.fileSize = 123456;
    // The card travels as encoded message content, not in a field of its own, so the encoder has
    // to be the one from the messenger's conventions for the row to be recognised.
    add(ann, conventions::encodeContactCard(QStringLiteral("Boris"), QStringLiteral("u-2"), QString()));
    add(ann, QStringLiteral("[POLL] Lunch?"));
    auto& note = add(ann, QString());
    note.fileUrl = QStringLiteral("https://files.test/note.mp4");
    note.fileType = QStringLiteral("video_note");
    add(ann, conventions::encodeCallInvite({QStringLiteral("room"), ann, QStringLiteral("Ann"), std::nullopt}))
        .isSystem = true;
    add(me, QStringLiteral("the search finds this report"));
    // Must stay the second message from the end: screenshots() picks messages[size - 2] as the
    // current search match, and this text contains the searched word "report". The message before
    // it contains the word too, which shows an ordinary match beside the current one.
    add(ann, QStringLiteral("and this report too, the current one"));
    add(me, QStringLiteral("🙂"));
    return list;
}

// About a megabyte of words with a link now and then; `lineEvery` > 0 breaks a line after
// that many characters, 0 keeps it one line, -1 makes it one word without spaces.
QString hugeText(int lineEvery)
{
    static const QStringList words = {QStringLiteral("budget"), QStringLiteral("zorva.test/plan"),
                                      QStringLiteral("tomorrow"), QStringLiteral("ok")};
    QString text;
    // The loop stops at the first length of 1 << 20 or more. The last pass adds at most the 15
    // characters of the longest word and one separator, so the 32 spare characters are enough and
    // the text grows without reallocating.
    text.reserve((1 << 20) + 32);
    int line = 0;
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += lineEvery < 0 ? QStringLiteral("x") : words.at(i % words.size());
        line += int(words.at(i % words.size()).size()) + 1;
        // Checked after a whole word went in, so the counter can pass the limit. With 60 it runs
        // 7, 23, 32, 35, 42, 58, 67, and the first break follows the seventh word.
        if (lineEvery > 0 && line >= lineEvery) {
            text += QLatin1Char('\n');
            line = 0;
        } else if (lineEvery == 0) {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

// A list view over a model, themed and sized like a chat room's.
struct ListRig {
    explicit ListRig(int count, int videoNoteAt = -1) : ListRig(conversation(count, videoNoteAt)) {}
    // Leaves the list laid out and resting at the newest message, so a test can measure or click
    // straight away. The theme and the context are in place before the messages arrive, and the
    // first layout already works with both.
    explicit ListRig(std::vector<MessageEntity> messages, ThemeMode mode = ThemeMode::Light, int width = 700)
        : delegate(model, nullptr), view(model, delegate)
    {
        theme = ThemeController::attach(&view, mode);
        ChatMessagesModel::Context context;
        // Matches the sender id that conversation() gives to own messages; this is what separates
        // the user's bubbles from those of the other side.
        context.currentUserId = QStringLiteral("me");
        context.otherUserName = QStringLiteral("Ann");
        model.setContext(context);
        model.setMessages(std::move(messages));
        view.resize(width, 600);
        view.show();
        // Qt would otherwise leave the item layout to a later event, and no event loop is running
        // at this point. Without this call the jump below would work on an extent that is not
        // there yet.
        view.doItemsLayout();
        view.scrollToOffsetFromNewest(0);
    }
    // The order of these members matters. The delegate is built with a reference to the model and
    // the view with references to both, so the model has to come first; on destruction the view
    // goes before the two objects it refers to.
    ChatMessagesModel model;
    MessageBubbleDelegate delegate;
    ChatListView view;
    ThemeController* theme = nullptr;
};

}  // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, if there is one, calling it once for each row. The tests share no state: each builds its
// own widgets, so one can be run or changed alone.
class ChatListViewTest : public QObject {
    Q_OBJECT
private slots:
    void aShortHistoryRestsAtTheBottom_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one message") << 1;
        QTest::newRow("three messages") << 3;
        QTest::newRow("more than a screen") << 40;
    }
    // The newest message ends at the bottom of the list however few there are, and a longer
    // history fills the whole height.
    void aShortHistoryRestsAtTheBottom()
    {
        QFETCH(int, count);
        ListRig rig(count);
        ChatListView& view = rig.view;
        // Retried while events are processed, as the viewport may get its final geometry only
        // then. QRect::bottom() is the last row of pixels inside the rectangle, hence the minus
        // one: a 600 px view ends at 599.
        QTRY_COMPARE(view.viewport()->geometry().bottom(), view.height() - 1);
        const QRect last = view.visualRect(rig.model.index(rig.model.rowCount() - 1));
        // Mapped into the view's coordinates, because with a short history the viewport need not
        // start at the view's top edge and viewport coordinates alone would not tell where the row
        // ends on screen.
        QCOMPARE(view.viewport()->mapTo(&view, last.bottomLeft()).y(), view.height() - 1);
        const QRect first = view.visualRect(rig.model.index(0));
        // With one or three messages the oldest row must begin in the lower half, which rules out
        // a list stacked from the top. With 40 the messages are more than a screen, and the
        // viewport must take the full height.
        if (count < 10)
            QVERIFY(view.viewport()->mapTo(&view, first.topLeft()).y() > view.height() / 2);
        else
            QCOMPARE(view.viewport()->height(), view.height());
    }

    // Rows in and near the viewport have their exact heights before anything paints; the others
    // are measured in idle steps, and an older page in front leaves the view where it was.
    void rowsNearTheViewAreExactAndPrependKeepsThePlace()
    {
        // Two thousand rows are far more than the viewport can show, so most of them still rest on
        // estimated heights when the first checks run.
        ListRig rig(2000);
        ChatListView& view = rig.view;
        QCOMPARE(view.offsetFromNewest(), 0);
        // Compares the height the view gives a row with the height the delegate gets by laying the
        // row out. They agree when the row has been measured, and can differ while the view still
        // uses an estimate.
        auto exactAt = [&](int row) {
            const auto option = view.optionForRow(row);
            return option.rect.height() == rig.delegate.layoutFor(option, row).height;
        };
        const int lastRow = rig.model.rowCount() - 1;
        // Goes from the topmost visible row to the newest one. The probe sits one pixel inside the
        // corner so that it hits a row and not the edge.
        for (int row = view.indexAt(QPoint(1, 1)).row(); row <= lastRow; ++row)
            QVERIFY2(exactAt(row), qPrintable(QString::number(row)));
        // The newest row ends at the bottom.
        QCOMPARE(view.visualRect(rig.model.index(lastRow)).bottom(), view.viewport()->height() - 1);

        // Scroll up somewhere in the middle, then put a page in front.
        view.scrollToOffsetFromNewest(20000);
        const QModelIndex top = view.indexAt(QPoint(1, 1));
        // The anchor is remembered by id, since its row number grows when older messages are put
        // in front of it. Its top edge in pixels is what has to stay the same.
        const QString topId = rig.model.messageAt(top.row()).id;
        const int topY = view.visualRect(top).top();
        for (int row = top.row(); row <= view.indexAt(QPoint(1, view.viewport()->height() - 2)).row(); ++row)
            QVERIFY2(exactAt(row), qPrintable(QString::number(row)));
        // The first 2000 messages equal those already in the model, id for id. The 50 extra ones,
        // m02000 to m02049, are rotated to the front and dated December 2023 below, a minute
        // apart, so the list is still in time order and no id occurs twice.
        auto withPage = conversation(2050);
        std::rotate(withPage.begin(), withPage.begin() + 2000, withPage.end());
        for (int i = 0; i < 50; ++i)
            withPage[size_t(i)].sentAt = Instant::fromUtc(2023, 12, 1).addSeconds(i * 60);
        // The model has to take the longer list as inserted rows. A reset would make the view drop
        // its rows and with them the place it should keep, so no reset may be seen.
        QSignalSpy resets(&rig.model, &QAbstractItemModel::modelReset);
        rig.model.setMessages(withPage);
        view.doItemsLayout();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(view.visualRect(rig.model.index(rig.model.rowOfId(topId))).top(), topY);

        // Idle steps measure the rest without moving what is shown.
        QTRY_VERIFY_WITH_TIMEOUT(exactAt(0) && exactAt(rig.model.rowCount() / 2), 20000);
        // Measured again after the idle steps replaced estimates above the viewport by real
        // heights. Each such correction changes the extent above the anchor, and one that is not
        // compensated would show up here as a drift.
        QCOMPARE(view.visualRect(rig.model.index(rig.model.rowOfId(topId))).top(), topY);
    }

    // Rows keep their shaped text, colours, outlines and drawn pictures between paints; after a
    // theme switch, an edit, a reaction, a read tick, a search or a new width the list paints
    // exactly what a list opened in that state paints.
    void repaintsWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("theme switch") << "theme";
        QTest::newRow("edited message") << "edit";
        QTest::newRow("reaction") << "reaction";
        QTest::newRow("read by the other") << "read";
        QTest::newRow("search") << "search";
        QTest::newRow("narrower list") << "width";
    }
    void repaintsWhatChanged()
    {
        QFETCH(QString, change);
        // Turns the row's word into flags. At most one is set, so each run changes a single thing
        // and a mismatch points at the cache that missed it; for "width" all stay false and just
        // the width differs.
        const bool dark = change == QLatin1String("theme"), edited = change == QLatin1String("edit");
        const bool reacted = change == QLatin1String("reaction"), read = change == QLatin1String("read");
        const bool searched = change == QLatin1String("search");
        const int width = change == QLatin1String("width") ? 520 : 700;
        // Builds the same 40 messages each time, apart from the asked change. The edit goes to the
        // last message and the reaction to the one before it, both near the bottom where the view
        // rests, so the change lies inside the grabbed image.
        auto messages = [](bool edit, bool react) {
            auto list = conversation(40);
            for (size_t i = list.size() - 6; i < list.size(); ++i)
                list[i].content = QStringLiteral("see https://zorva.test/plan first, ") + list[i].content;
            if (edit) {
                list.back().content = QStringLiteral("a different text now, with https://zorva.test/new");
                list.back().isEdited = true;
            }
            if (react)
                list[list.size() - 2].reactions = {{QStringLiteral("👍"), QStringLiteral("me")}};
            return list;
        };
        // Sets the whole environment, not only the cursor, so both lists under comparison must go
        // through it. The cursor for "ann" lies in 2030, later than the messages of the
        // conversation, and so covers all of them.
        auto readState = [](ListRig& rig, bool seen) {
            MessageBubbleDelegate::Environment env;
            env.currentUserId = QStringLiteral("me");
            if (seen)
                env.readCursors = {{QStringLiteral("ann"), Instant::fromUtc(2030, 1, 1)}};
            rig.delegate.setEnvironment(env);
            rig.view.viewport()->update();
        };
        // Starts from the model's present context and alters the two search fields, which keeps
        // the user id and name. The current match is message 37 of 0 to 39; 37 % 4 is 1, the text
        // that asks to bring the report, so it does contain the query.
        auto search = [](ListRig& rig) {
            auto context = rig.model.context();
            context.searchQuery = QStringLiteral("report");
            context.currentMatchId = rig.model.messageAt(rig.model.messageCount() - 3).id;
            rig.model.setContext(context);
        };
        ListRig rig(messages(false, false));
        readState(rig, false);
        // Paints once in the old state, so that shaped text, colours and pictures are already kept
        // when the change comes. Without this paint the list would have nothing stale to show and
        // the comparison would prove little.
        rig.view.grab();
        if (dark)
            rig.theme->setThemeMode(ThemeMode::Dark, false);
        if (edited || reacted)
            rig.model.setMessages(messages(edited, reacted));
        if (read)
            readState(rig, true);
        if (searched)
            search(rig);
        // For the changes other than "width" this is the size the view already has. The explicit
        // layout and jump after it bring the list to the same resting place as a newly opened one,
        // or the images would differ by scroll position alone.
        rig.view.resize(width, 600);
        rig.view.doItemsLayout();
        rig.view.scrollToOffsetFromNewest(0);
        // The reference: a list that never held the earlier state. It gets the final messages,
        // theme and width when it is built, and the read cursor and search before its first grab.
        ListRig fresh(messages(edited, reacted), dark ? ThemeMode::Dark : ThemeMode::Light, width);
        readState(fresh, read);
        if (searched)
            search(fresh);
        const QImage shown = rig.view.grab().toImage();
        QCOMPARE(shown, fresh.view.grab().toImage());
        // The change shows: the list does not paint what it painted before it.
        if (change != QLatin1String("width")) {
            // Guards against a comparison that passes because neither list reacted to the change.
            // The width case is left out, as images of 520 and 700 px differ in size whatever is
            // painted in them.
            ListRig before(messages(false, false));
            readState(before, false);
            QVERIFY(shown != before.view.grab().toImage());
        }
    }

    // Rows with reactions keep their chips in the drawn picture: painted from it they equal a
    // fresh paint, a change of the reactions shows at once, and a click on a chip still names
    // its emoji.
    void reactionsPaintFromThePicture_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void reactionsPaintFromThePicture()
    {
        QFETCH(bool, dark);
        const ThemeMode mode = dark ? ThemeMode::Dark : ThemeMode::Light;
        // The last five of 30 messages get reactions. With `changed`, message 27 has its list
        // replaced by a single other emoji, so both the number of chips and their emoji differ
        // from before.
        auto messages = [](bool changed) {
            auto list = conversation(30);
            const QString me = QStringLiteral("me"), ann = QStringLiteral("ann");
            // The rows in full view: a row cut by the view's edge rasterises its edge a shade
            // differently from a picture of it.
            for (size_t i = list.size() - 5; i < list.size(); ++i) {
                // Two emoji for each of the five rows. Messages 25, 27 and 29 get a second
                // thumbs-up below, which should raise the count of that chip and not add a third
                // one.
                list[i].reactions = {{QStringLiteral("👍"), ann}, {QStringLiteral("🔥"), me}};
                if (i % 2)
                    list[i].reactions.push_back({QStringLiteral("👍"), me});
            }
            if (changed)
                list[list.size() - 3].reactions = {{QStringLiteral("😂"), ann}};
            return list;
        };
        auto environment = [](ListRig& rig) {
            MessageBubbleDelegate::Environment env;
            env.currentUserId = QStringLiteral("me");
            rig.delegate.setEnvironment(env);
        };
        ListRig rig(messages(false), mode);
        environment(rig);
        const QImage direct = rig.view.grab().toImage();
        // The second paint draws the pictures and paints from them, the third only from them.
        QCOMPARE(rig.view.grab().toImage(), direct);
        QCOMPARE(rig.view.grab().toImage(), direct);

        // A click on a chip names its emoji.
        const int last = rig.model.messageCount() - 1;
        const auto option = rig.view.optionForRow(last);
        const auto layout = rig.delegate.layoutFor(option, last);
        // The last message, 29, carries three reactions of two emoji, and two chips are expected:
        // reactions are grouped by emoji.
        QCOMPARE(layout.chips.size(), size_t(2));
        QSignalSpy hits(&rig.view, &ChatListView::hitActivated);
        // Chip rectangles are relative to the row, so the row's own corner is added to get a point
        // in the viewport. The spy's count goes up by one per click, which also catches a click
        // that reports twice.
        for (size_t i = 0; i < layout.chips.size(); ++i) {
            QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {},
                              option.rect.topLeft() + layout.chips[i].center());
            QCOMPARE(hits.size(), int(i) + 1);
            QCOMPARE(hits.last().at(0).toInt(), last);
            QCOMPARE(hits.last().at(1).value<MessageBubbleDelegate::Hit>(), MessageBubbleDelegate::Hit::Reaction);
            QCOMPARE(hits.last().at(2).toString(), layout.chipEmoji[i]);
        }

        // Other reactions: the row shows them, as a list opened with them does.
        rig.model.setMessages(messages(true));
        rig.view.doItemsLayout();
        // One paint is spent before the compared one. The first paint of a row is direct and
        // pictures come in with the second, so the image taken below shows the changed row as
        // drawn from its new picture.
        rig.view.grab();
        const QImage changed = rig.view.grab().toImage();
        QVERIFY(changed != direct);
        ListRig fresh(messages(true), mode);
        environment(fresh);
        QCOMPARE(changed, fresh.view.grab().toImage());
    }

    // A wheel turn up, Home or Page Up at the oldest end asks for what lies above; the same
    // below the top (it scrolls) or towards the newest end does not.
    void pushingAgainstTheTopIsReported_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("reported");
        QTest::newRow("wheel up at the top") << "wheel up" << true << true;
        QTest::newRow("wheel down at the top") << "wheel down" << true << false;
        QTest::newRow("wheel up below the top") << "wheel up" << false << false;
        QTest::newRow("Home at the top") << "Home" << true << true;
        QTest::newRow("Page Up at the top") << "PageUp" << true << true;
        QTest::newRow("Page Up below the top") << "PageUp" << false << false;
        QTest::newRow("Page Down at the top") << "PageDown" << true << false;
    }
    void pushingAgainstTheTopIsReported()
    {
        QFETCH(QString, input);
        QFETCH(bool, atTop);
        QFETCH(bool, reported);
        ListRig rig(200);
        ChatListView& view = rig.view;
        // The oldest end is the largest offset from the newest message, so maxExtent() is the top.
        // Half of it is a place with room to scroll in both directions.
        view.scrollToOffsetFromNewest(atTop ? view.maxExtent() : view.maxExtent() / 2);
        QSignalSpy pushes(&view, &ChatListView::topPushed);
        // Kept for the last check. The offset grows towards the oldest end, and both inputs used
        // below the top push that way, so the offset has to end up larger there.
        const int before = view.offsetFromNewest();
        if (input.startsWith(QLatin1String("wheel"))) {
            // An angle delta of 120 is one notch of a common mouse wheel, positive when turned
            // away from the user. The pixel delta passed below stays null, as it does for a plain
            // wheel.
            const QPoint turn(0, input.endsWith(QLatin1String("up")) ? 120 : -120);
            const QPointF at = view.viewport()->rect().center();
            QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), turn, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // Sent to the viewport, where the mouse would be, and handled before the call returns,
            // so the spy can be read without waiting. Keys go to the view itself, which takes the
            // keyboard input.
            QCoreApplication::sendEvent(view.viewport(), &wheel);
        } else {
            const int key = input == QLatin1String("Home") ? Qt::Key_Home
                : input == QLatin1String("PageUp")         ? Qt::Key_PageUp
                                                           : Qt::Key_PageDown;
            QTest::keyClick(&view, Qt::Key(key));
        }
        QCOMPARE(pushes.count(), reported ? 1 : 0);
        // Below the top the same input scrolls towards the oldest end.
        if (!atTop)
            QVERIFY(view.offsetFromNewest() > before);
    }

    // Screenshots of every row kind over a busy background, light and dark, English and Russian
    // (only when ZORVA_SHOTS_DIR names a folder).
    void screenshots()
    {
        // The variable decides whether this test does anything at all. It compares no pixels: it
        // only checks that the images could be written, and they are meant to be looked at.
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        if (dir.isEmpty())
            QSKIP("screenshots only on request");
        QDir().mkpath(dir);
        // Two themes and three locales give six images. All widgets are built anew for each, so
        // nothing kept from one theme or language can reach the next picture.
        for (const bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("ar")}) {
                QWidget host;
                host.resize(760, 1700);
                ThemeController::attach(&host, dark ? ThemeMode::Dark : ThemeMode::Light);
                (new LocalizationScope(&host))->setLocale(locale);
                QPalette palette;
                // A gradient across the whole host and not a flat colour, so that translucent
                // parts of the bubbles and wrong fills around them stand out in the picture.
                QLinearGradient busy(0, 0, 760, 1700);
                busy.setColorAt(0, dark ? QColor(20, 30, 60) : QColor(230, 240, 255));
                busy.setColorAt(0.5, dark ? QColor(60, 20, 40) : QColor(255, 230, 200));
                busy.setColorAt(1, dark ? QColor(10, 50, 30) : QColor(210, 255, 220));
                palette.setBrush(QPalette::Window, busy);
                host.setPalette(palette);
                host.setAutoFillBackground(true);
                ChatMessagesModel model;
                ChatMessagesModel::Context context;
                context.currentUserId = QStringLiteral("me");
                context.otherUserName = QStringLiteral("Ann");
                context.searchQuery = QStringLiteral("report");
                const auto messages = everyKind();
                context.currentMatchId = messages[messages.size() - 2].id;
                model.setContext(context);
                model.setMessages(messages);
                MessageBubbleDelegate delegate(model, nullptr);
                // The view is a child of `host` and also a local object. Being declared after the
                // host it is destroyed first and leaves its parent; in the other order the host
                // would delete an object that lives on the stack. The model and the delegate come
                // before the view for the same reason of lifetime.
                ChatListView view(model, delegate, &host);
                view.setGeometry(host.rect());
                host.show();
                view.doItemsLayout();
                view.scrollToOffsetFromNewest(0);
                // Lets the event loop run briefly, so that work the view put off after the layout
                // is done before the picture is taken.
                QTest::qWait(20);
                const QString name = QStringLiteral("/list_%1_%2.png").arg(dark ? "dark" : "light", locale);
                QVERIFY(host.grab().save(dir + name));
            }
        }
    }

    // An own message the server would refuse as too long is marked in its row (error icon, the
    // localized text in the footer) from the store, as soon as the store says so.
    void aMessageTooLongToSendIsMarked()
    {
        const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
        for (const bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
                QWidget host;
                host.resize(560, 400);
                ThemeController::attach(&host, dark ? ThemeMode::Dark : ThemeMode::Light);
                (new LocalizationScope(&host))->setLocale(locale);
                MessengerStore store;
                // Three ordinary messages come first, so the long one added below lands at index
                // 3, the number the checks use. It is dated 60 seconds after the last of them to
                // stay at the end.
                std::vector<MessageEntity> list = conversation(3);
                MessageEntity mine;
                mine.id = QStringLiteral("temp_1");
                mine.conversationId = QStringLiteral("c");
                mine.senderId = QStringLiteral("me");
                mine.content = QStringLiteral("The whole archive, pasted");
                mine.sentAt = list.back().sentAt.addSeconds(60);
                list.push_back(mine);
                // Filled before the model follows the store, under the same conversation id the
                // messages carry. That id is also the key for the send failure further down.
                store.setMessages(QStringLiteral("c"), list);
                ChatMessagesModel model;
                ChatMessagesModel::Context context;
                context.currentUserId = QStringLiteral("me");
                context.otherUserName = QStringLiteral("Ann");
                model.setContext(context);
                // From here on the rows come from the store. The failure below is told to the
                // store alone, with no call on the model, so the mark can appear only if the model
                // listens.
                model.follow(store, QStringLiteral("c"));
                MessageBubbleDelegate delegate(model, nullptr);
                ChatListView view(model, delegate, &host);
                view.setGeometry(host.rect());
                host.show();
                view.doItemsLayout();
                view.scrollToOffsetFromNewest(0);
                QVERIFY(!model.itemAt(3).tooLongToSend);
                // The image of the row while the message is still on its way. The grab after the
                // failure has to differ from it, which shows that the mark reaches the painted row
                // and not just the model.
                const QImage sending = view.grab().toImage();
                store.setSendFailure(QStringLiteral("c"), QStringLiteral("temp_1"),
                                     MessengerStore::SendFailure::TooLong);
                QVERIFY(model.itemAt(3).tooLongToSend);
                // The message before it stays unmarked: the failure belongs to one message id and
                // not to the whole conversation.
                QVERIFY(!model.itemAt(2).tooLongToSend);
                QVERIFY(view.grab().toImage() != sending);
                // Saving is an extra here. The checks above run with or without the folder, unlike
                // screenshots(), which is skipped when none is named.
                if (!dir.isEmpty()) {
                    QDir().mkpath(dir);
                    QVERIFY(host.grab().save(
                        dir + QStringLiteral("/list_too_long_%1_%2.png").arg(dark ? "dark" : "light", locale)));
                }
            }
        }
    }

    // The rows for the test of this name, whose body stands further down; Qt Test matches the two
    // by name and not by position. Four languages, three of them written right to left, with an
    // own and a received message each make eight rows.
    void editedMarkAndTimeKeepApart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("mine");
        for (const char* language : {"en", "ar", "fa", "ur"}) {
            QTest::addRow("%s, own", language) << language << true;
            QTest::addRow("%s, from a peer", language) << language << false;
        }
    }
    // The server writes its missed-call notice in a language of its own choosing; a received one
    // reads in the reader's, with the call sign it came with, and an own one as "No answer".
    void aMissedCallReadsInTheReadersLanguage_data()
    {
        // Two languages with three rows each. The Russian notice under an Arabic reader is the
        // telling case: the text has to be replaced while the sign in front of it stays.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("mine");
        for (const char* language : {"ru", "ar"}) {
            QTest::addRow("%s, Missed call", language) << language << "Missed call" << false;
            QTest::addRow("%s, Russian with its sign", language) << language << u"📞 Пропущенный звонок"_qs << false;
            QTest::addRow("%s, own", language) << language << "Missed call" << true;
        }
    }
    void aMissedCallReadsInTheReadersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, content);
        QFETCH(bool, mine);
        QWidget host;
        host.resize(560, 300);
        ThemeController::attach(&host, ThemeMode::Dark);
        (new LocalizationScope(&host))->setLocale(language);
        ChatMessagesModel model;
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.otherUserName = QStringLiteral("Ann");
        model.setContext(context);
        std::vector<MessageEntity> messages = conversation(1);
        // Set in both cases, because message 0 of conversation() is an own one by default. The
        // notice must also be a system message, as the plain words "Missed call" could be ordinary
        // text.
        messages[0].senderId = mine ? QStringLiteral("me") : QStringLiteral("ann");
        messages[0].content = content;
        messages[0].isSystem = true;
        model.setMessages(messages);
        MessageBubbleDelegate delegate(model, nullptr);
        ChatListView view(model, delegate, &host);
        view.setGeometry(host.rect());
        host.show();
        view.doItemsLayout();
        const auto layout = delegate.layoutFor(view.optionForRow(0), 0);
        // Checked before the text: if the row were taken for another kind, the line compared below
        // would say nothing about missed calls. As integers, the two modes are printed when they
        // differ.
        QCOMPARE(int(layout.mode), int(MessageBubbleDelegate::Layout::Mode::MissedCall));
        const AppLocalizations* t = AppLocalizations::of(&host);
        // Three cases in this order: an own notice reads "no answer" whatever its content; a
        // received one that starts with the sign keeps the sign and a space before the localized
        // words; any other received one gets the words alone.
        const QString expected = mine     ? t->callNoAnswer()
            : content.startsWith(u"📞"_qs) ? u"📞 "_qs + t->messengerMissedCall()
                                          : t->messengerMissedCall();
        QCOMPARE(layout.line, expected);
        if (mine)
            return;
        // The missed-call mark starts the chip at the reading start, the call button ends it.
        view.scrollToOffsetFromNewest(0);
        // Moves the bubble from row to viewport coordinates. These serve as pixel positions in the
        // grabbed image, which holds for a device pixel ratio of 1.
        const QRect chip = layout.bubble.translated(view.visualRect(model.index(0)).topLeft());
        const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const AppColorsExtension& c = AppColors::of(&host);
        // Averages the x positions of the pixels close to the given colour, giving the middle of
        // whatever is drawn in it. Three pixels along each edge are left out to keep the outline
        // from counting. Ten matches or fewer are taken for stray pixels and give -1, which the
        // check below reports as nothing found.
        const auto inkCentre = [&](const QColor& ink) {
            qint64 sum = 0, count = 0;
            for (int y = chip.top() + 3; y < chip.bottom() - 2; ++y)
                for (int x = chip.left() + 3; x < chip.right() - 2; ++x)
                    if (testing::closeTo(image.pixel(x, y), ink, 40)) {
                        sum += x;
                        ++count;
                    }
            return count > 10 ? int(sum / count) : -1;
        };
        const int mark = inkCentre(c.error);
        const int call = inkCentre(c.primary);
        QVERIFY2(mark >= 0 && call >= 0, qPrintable(QStringLiteral("mark at %1, call at %2").arg(mark).arg(call)));
        // The reading start is the right side in Arabic and the left in Russian, so the two marks
        // must swap sides around the chip's centre and not merely be present.
        const bool rtl = language == QLatin1String("ar");
        QVERIFY2(rtl ? mark > chip.center().x() && call < chip.center().x()
                     : mark < chip.center().x() && call > chip.center().x(),
                 qPrintable(QStringLiteral("chip %1..%2, mark at %3, call at %4")
                                .arg(chip.left())
                                .arg(chip.right())
                                .arg(mark)
                                .arg(call)));
    }

    // The footer's "Edited" and the time stay a gap apart in every direction: the widest blank
    // between the footer's marks is the one before the time.
    void editedMarkAndTimeKeepApart()
    {
        QFETCH(QString, language);
        QFETCH(bool, mine);
        QWidget host;
        host.resize(560, 300);
        ThemeController::attach(&host, ThemeMode::Light);
        (new LocalizationScope(&host))->setLocale(language);
        ChatMessagesModel model;
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.otherUserName = QStringLiteral("Ann");
        model.setContext(context);
        std::vector<MessageEntity> messages = conversation(1);
        messages[0].senderId = mine ? QStringLiteral("me") : QStringLiteral("ann");
        messages[0].isEdited = true;
        model.setMessages(messages);
        MessageBubbleDelegate delegate(model, nullptr);
        ChatListView view(model, delegate, &host);
        view.setGeometry(host.rect());
        host.show();
        view.doItemsLayout();
        view.scrollToOffsetFromNewest(0);

        const QStyleOptionViewItem option = view.optionForRow(0);
        const auto layout = delegate.layoutFor(option, 0);
        // Both lines are needed by what follows: the font of the time line measures the time, and
        // without the mark there would be no gap to look for.
        QVERIFY(layout.marksLine && layout.timeLine);
        const QRect rowRect = view.visualRect(model.index(0));
        // The footer without the read tick of an own message.
        QRect footer = layout.footer.translated(rowRect.topLeft());
        // Cuts the tick and the 3 px before it off the right end, in every language. Left in, the
        // tick would be the last ink found, and the time would no longer be what follows the
        // widest gap.
        if (mine)
            footer.setRight(footer.right() - 3 - ChatRoomMetrics::kTickSize);
        const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // Which columns of the footer carry ink: pixels far from the column's usual colour.
        QList<bool> inked;
        for (int x = footer.left(); x <= footer.right(); ++x) {
            // Counts the colours of one column of pixels. The most frequent one is taken as its
            // background, column by column, because the bubble's fill may change across its width
            // and a single reference colour would not fit everywhere.
            QMap<QRgb, int> counts;
            for (int y = footer.top(); y <= footer.bottom(); ++y)
                ++counts[image.pixel(x, y)];
            // Dereferencing a QMap iterator gives the value, so max_element compares the counts,
            // and key() then names the colour that has the highest one.
            const QColor usual = QColor::fromRgb(std::max_element(counts.cbegin(), counts.cend()).key());
            bool ink = false;
            // A single pixel far from the usual colour makes the column inked, so the search stops
            // there. The tolerance of 60 lets faint shading of the background pass as blank.
            for (int y = footer.top(); y <= footer.bottom() && !ink; ++y)
                ink = !testing::closeTo(image.pixel(x, y), usual, 60);
            inked << ink;
        }
        // These are positions in `inked`, counted from the footer's left edge, and not coordinates
        // in the image. Starting at the first ink and ending at the last leaves the blank margins
        // out of the search for the widest gap.
        const qsizetype first = inked.indexOf(true);
        const qsizetype last = inked.lastIndexOf(true);
        QVERIFY2(first >= 0, "nothing painted in the footer");
        qsizetype widestGap = 0;
        qsizetype gapEnd = -1;
        // `run` is the number of blank columns in a row up to x. For ink at 0, 1, 6 and 8 it
        // reaches 4 at column 5, so widestGap is 4 and gapEnd 5, and last - gapEnd is 3, the
        // columns after the gap. Of two equal gaps the first one is kept.
        for (qsizetype x = first, run = 0; x <= last; ++x) {
            run = inked[x] ? 0 : run + 1;
            if (run > widestGap) {
                widestGap = run;
                gapEnd = x;
            }
        }
        const QFontMetrics timeMetrics(layout.timeLine->font());
        const int timeInk = timeMetrics.tightBoundingRect(layout.time).width();
        QVERIFY2(widestGap >= 4, qPrintable(QString::number(widestGap)));
        // Identifies the gap by what follows it: the stretch from the gap to the last ink must be
        // as wide as the ink of the time, give or take 3 px for smoothing. If the widest gap lay
        // elsewhere, the widths would not match.
        QVERIFY2(std::abs(int(last - gapEnd) - timeInk) <= 3,
                 qPrintable(QStringLiteral("after the gap %1 px, the time %2 px").arg(last - gapEnd).arg(timeInk)));
    }

    void aHugeMessageShowsItsStart_data()
    {
        // The three texts strain different limits: one line reaches the character bound, many
        // short lines can reach the line bound first, and a single word gives the wrapping no
        // space to break at.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mine");
        QTest::newRow("a megabyte on one line, from a peer") << hugeText(0) << false;
        QTest::newRow("a megabyte of short lines, from a peer") << hugeText(60) << false;
        QTest::newRow("a megabyte in one word, own") << hugeText(-1) << true;
    }
    // A megabyte of text arriving in an open conversation is laid out and painted from a bounded
    // start with an ellipsis, however it breaks into lines: the row is exact, no taller than a
    // bubble at the bounds, and the message keeps its whole text for copying and searching.
    void aHugeMessageShowsItsStart()
    {
        QFETCH(QString, text);
        QFETCH(bool, mine);
        ListRig rig(30);
        ChatListView& view = rig.view;
        // The same 30 messages with the huge one behind them, so it arrives as one new row in a
        // list that is already open. It is dated 60 seconds after the last to keep the order.
        auto messages = conversation(30);
        MessageEntity huge;
        huge.id = QStringLiteral("huge");
        huge.conversationId = QStringLiteral("c");
        huge.senderId = mine ? QStringLiteral("me") : QStringLiteral("ann");
        huge.content = text;
        huge.sentAt = messages.back().sentAt.addSeconds(60);
        messages.push_back(huge);
        rig.model.setMessages(messages);
        view.doItemsLayout();
        view.scrollToOffsetFromNewest(0);
        const QImage shown = view.grab().toImage();
        QVERIFY(!shown.isNull());
        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
            QVERIFY(shown.save(dir + QStringLiteral("/list_huge_%1.png").arg(tag)));
        }

        const int row = rig.model.rowOfId(QStringLiteral("huge"));
        const auto option = view.optionForRow(row);
        // Asked before layoutFor(), so that the answer comes from the view's own layout pass and
        // not from the layout this test requests.
        QVERIFY(rig.delegate.isMeasured(option, row));
        const auto layout = rig.delegate.layoutFor(option, row);
        QCOMPARE(view.visualRect(rig.model.index(row)).height(), layout.height);
        QVERIFY(layout.text);
        const QString laidOut = layout.text->text();
        // The bound is on the kept characters, and the three dots of the ellipsis come on top of
        // it.
        QVERIFY(laidOut.size() <= ChatRoomMetrics::kMaxShownChars + 3);
        QVERIFY(laidOut.endsWith(QStringLiteral("...")));
        // Breaks stand as line separators in the laid-out text. n separators make n + 1 lines, so
        // a count below the bound means at most kMaxShownLines lines.
        QVERIFY(laidOut.count(QChar::LineSeparator) < ChatRoomMetrics::kMaxShownLines);
        // Ten thousand characters of the widest text wrap into a few hundred lines at most.
        QVERIFY2(layout.height < 12000, qPrintable(QString::number(layout.height)));
        // Links are positions in the shortened text. One found past the cut would point outside
        // the text that is laid out.
        for (const TextLink& link : layout.links)
            QVERIFY(link.start + link.length <= laidOut.size());

        QCOMPARE(rig.model.messageAt(row).content, text);
        QCOMPARE(rig.model.data(rig.model.index(row), Qt::DisplayRole).toString(), text);

        // Scrolled over, the row paints from its kept layout.
        for (int step = 0; step < 10; ++step) {
            // Ten steps of 300 px towards older messages, 3000 px in all, with a paint at each.
            // The row must still count as measured afterwards, so that scrolling past it does not
            // lay the long text out again.
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 300);
            QVERIFY(!view.grab().isNull());
        }
        QVERIFY(rig.delegate.isMeasured(option, row));
    }

    void shownTextKeepsNormalTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const int chars = ChatRoomMetrics::kMaxShownChars;
        // Exactly as long as the bound allows. One more character already has to bring the
        // ellipsis, so this row and the next pin the bound from both sides.
        const QString longest(chars, QLatin1Char('a'));
        QTest::newRow("a short text") << "ok, see you"
                                      << "ok, see you";
        QTest::newRow("at the character bound") << longest << longest;
        QTest::newRow("past the character bound") << longest + "b" << longest + "...";
        // The emoji takes two UTF-16 units, the last one allowed and the first one beyond. Cutting
        // at the bound would leave half of it, so the expected text ends one character earlier,
        // before the ellipsis.
        QTest::newRow("a surrogate pair at the cut stays whole") << QString(chars - 1, QLatin1Char('a'))
                + QStringLiteral("😀") << QString(chars - 1, QLatin1Char('a')) + "...";
        QStringList lines;
        // As many lines as are allowed, joined by one break fewer than that. The row past the
        // bound adds one more line, which must vanish together with the break before it.
        for (int i = 0; i < ChatRoomMetrics::kMaxShownLines; ++i)
            lines << QString::number(i);
        const QString most = lines.join(QLatin1Char('\n'));
        QTest::newRow("at the line bound") << most << most;
        QTest::newRow("past the line bound") << most + "\nlast" << most + "...";
        QTest::newRow("an empty text") << ""
                                       << "";
    }
    // A tall box is filled a band of rows at a time, each band from only its own rows of the
    // outline: the pixels are those of filling the whole outline under the same clips, for the
    // own gradient and the card, with the tail or without, and for the outline rings.
    void boxRowsPaintAsTheWholeOutline_data()
    {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<bool>("isMe");
        QTest::addColumn<bool>("tail");
        // Zero asks for the filled box, a positive value for a ring of that width. The brush and
        // the expected path both follow from it.
        QTest::addColumn<qreal>("edgeWidth");
        QTest::newRow("own, tail") << QRect(13, 7, 301, 2489) << true << true << 0.0;
        QTest::newRow("own, no tail") << QRect(40, 3, 220, 700) << true << false << 0.0;
        QTest::newRow("incoming card") << QRect(9, 11, 333, 1201) << false << true << 0.0;
        QTest::newRow("incoming ring") << QRect(9, 11, 333, 1201) << false << true << 1.0;
        QTest::newRow("search ring") << QRect(21, 5, 180, 403) << false << false << 1.5;
        QTest::newRow("short box") << QRect(5, 5, 120, 44) << true << true << 1.0;
    }
    // Paints the box twice, once from paths made for bands 8 px high and once from the whole
    // outline, and requires equal pixels. The count of narrow paths shows in addition that the
    // bands were really used, since equal pixels alone would also come from returning the whole
    // outline each time.
    void boxRowsPaintAsTheWholeOutline()
    {
        QFETCH(QRect, box);
        QFETCH(bool, isMe);
        QFETCH(bool, tail);
        QFETCH(qreal, edgeWidth);
        const QRectF outline(box);
        QLinearGradient gradient(outline.topLeft(), outline.bottomRight());
        gradient.setColorAt(0, QColor(30, 120, 250));
        gradient.setColorAt(1, QColor(170, 60, 230));
        // The ring's brush is translucent, so a place covered twice would come out darker than in
        // the whole outline. The fill is a gradient, where a band painted with shifted colours
        // would show.
        const QBrush brush = edgeWidth > 0 ? QBrush(QColor(120, 120, 120, 140)) : QBrush(gradient);
        int banded = 0;
        auto paint = [&](bool whole) {
            // Reaches from the origin to a few pixels past the box, so the box's own coordinates
            // are valid in the image. The box at 13, 7 of 301 by 2489 px gets an image of 318 by
            // 2501.
            QImage image(box.adjusted(-4, -4, 4, 4).bottomRight().x() + 1, box.bottom() + 6,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(250, 240, 200));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Two pixels more on every side, to take in smoothed edges and the part of a ring that
            // falls outside the box.
            const QRect area = box.adjusted(-2, -2, 2, 2);
            for (int y = area.top(); y <= area.bottom(); y += 8) {
                const QRect band(area.left(), y, area.width(), 8);
                // An empty rectangle asks for the whole outline. Both runs use the same clip, so
                // the path is the one thing that differs between them.
                const QPainterPath path =
                    MessageBubbleDelegate::boxRows(outline, isMe, tail, whole ? QRect() : band, edgeWidth);
                // A path less than 12 px high was cut down to the 8 px band; the whole outline is
                // taller even for the 44 px box. A box of 1201 px is painted in 151 bands, of
                // which at least 1201 / 8 - 8 = 142 must be narrow, which leaves a few for corners
                // and tail.
                banded += !whole && path.boundingRect().height() < 12;
                p.save();
                p.setClipRect(band);
                p.fillPath(path, brush);
                p.restore();
            }
            return image;
        };
        QCOMPARE(paint(false), paint(true));
        // A tall box is filled mostly from its bands; a short one has no straight band.
        if (box.height() > 100)
            QVERIFY2(banded >= box.height() / 8 - 8, qPrintable(QString::number(banded)));
        else
            QCOMPARE(banded, 0);
    }

    // Texts within the bounds are laid out as they are, so their bubbles look as before.
    void shownTextKeepsNormalTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(MessageBubbleDelegate::shownText(text), shown);
    }

    // A long link shows shortened and a click on it names the whole link; a sender whose name
    // carries a direction control is shown without it.
    void longLinksShowShortAndOpenWhole()
    {
        // 22 + 90 + 11 = 123 characters, long enough to be shortened. The file name at its end is
        // what a reader would miss in the short form.
        const QString link =
            QStringLiteral("https://files.example/") + QString(90, QLatin1Char('a')) + QStringLiteral("/report.exe");
        auto list = conversation(3);
        // Makes the message before the last an own one, so that the last begins a new run of its
        // sender. The sender line checked below belongs to the start of such a run in a group.
        list[1].senderId = QStringLiteral("me");
        list.back().senderId = QStringLiteral("ann");
        list.back().senderName = QStringLiteral("Ann\u202Efdp.exe");
        list.back().content = QStringLiteral("get ") + link + QStringLiteral(" \u202Etxt.exe");
        ListRig rig(std::move(list));
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.conversationType = QStringLiteral("GROUP");
        rig.model.setContext(context);
        rig.view.doItemsLayout();

        const int last = rig.model.messageCount() - 1;
        const auto option = rig.view.optionForRow(last);
        const auto layout = rig.delegate.layoutFor(option, last);
        QVERIFY(layout.text);
        // The long address is one link, the bare "txt.exe" after the direction control is the
        // other.
        QCOMPARE(layout.links.size(), 2);
        const TextLink& shown = layout.links.first();
        // The link keeps the whole address as its text, while its start and length mark the
        // shortened form in the laid-out line. The two differ on purpose, and the click must
        // deliver the first.
        QCOMPARE(shown.text, link);
        QCOMPARE(layout.text->text().mid(shown.start, shown.length), shortenedLink(link));
        QVERIFY(!layout.text->text().contains(link));
        QVERIFY(layout.senderLine);
        QCOMPARE(layout.senderLine->text(), QStringLiteral("Annfdp.exe"));

        // Finds a point inside the link: the line that holds its fourth character, one pixel right
        // of that character's start and halfway down the line. The point is relative to the text,
        // so the corners of the row and of the content are added for the click.
        const QTextLine line = layout.text->lineForTextPosition(shown.start + 3);
        const QPointF at(line.cursorToX(shown.start + 3) + 1, line.y() + line.height() / 2);
        QSignalSpy hits(&rig.view, &ChatListView::hitActivated);
        QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {},
                          option.rect.topLeft() + layout.content.topLeft() + at.toPoint());
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.last().at(1).value<MessageBubbleDelegate::Hit>(), MessageBubbleDelegate::Hit::Link);
        QCOMPARE(hits.last().at(2).toString(), link);
    }

    // A forwarded message says whose it first was, over its body, in the reader's language; a
    // message written here says nothing of the kind.
    void forwardedMessageNamesItsAuthor_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("alias");
        // An empty author stands for a message that came without a name. The rows with an alias
        // cover both a sent name that has to give way and a missing one that the alias replaces.
        QTest::newRow("own text") << "en" << true << false << "Anna Smirnova" << QString();
        QTest::newRow("peer's text") << "en" << false << false << "Anna Smirnova" << QString();
        QTest::newRow("picture") << "en" << false << true << "Anna Smirnova" << QString();
        QTest::newRow("no name") << "en" << true << false << QString() << QString();
        QTest::newRow("arabic") << "ar" << true << false << "Anna Smirnova" << QString();
        QTest::newRow("the user's alias") << "en" << false << false << "Anna Smirnova"
                                          << "Sis";
        QTest::newRow("alias, no name sent") << "en" << true << false << ""
                                             << "Sis";
        QTest::newRow("arabic alias") << "ar" << false << false << "Anna Smirnova"
                                      << QStringLiteral("\u0623\u062E\u062A\u064A");
    }
    void forwardedMessageNamesItsAuthor()
    {
        QFETCH(QString, language);
        QFETCH(bool, mine);
        QFETCH(bool, picture);
        QFETCH(QString, author);
        QFETCH(QString, alias);
        auto list = conversation(2);
        MessageEntity& m = list.back();
        m.senderId = mine ? QStringLiteral("me") : QStringLiteral("ann");
        m.forwardedFromId = QStringLiteral("u-anna");
        // With no author the field stays unset, as opposed to holding an empty name, so the
        // fallback word is tested on a message that really lacks it.
        if (!author.isEmpty())
            m.forwardedFromName = author;
        if (picture) {
            m.content = QString();
            m.fileUrl = QStringLiteral("https://files.example/p.png");
            m.fileType = QStringLiteral("image");
        }
        // Copied while `m` can still be read. The list is moved into the rig on the next line, and
        // `m` must not be used after that.
        const QString id = m.id;
        ListRig rig(std::move(list));
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        rig.model.setContext(context);
        // Someone else's alias never names the author.
        MessageBubbleDelegate::Environment env;
        env.contactNames.emplace(QStringLiteral("u-boris"), QStringLiteral("Bro"));
        if (!alias.isEmpty())
            env.contactNames.emplace(QStringLiteral("u-anna"), alias);
        rig.delegate.setEnvironment(std::move(env));
        auto* scope = new LocalizationScope(&rig.view);
        scope->setLocale(language);
        // The language change reaches the list (and drops the rows it laid out before) as an event.
        QCoreApplication::processEvents();
        rig.view.doItemsLayout();
        const AppLocalizations* t = AppLocalizations::of(&rig.view);
        QVERIFY(t);
        // The user's alias wins over the name sent with the message, and with neither the
        // localized word for a user stands in. A real name is isolated in its direction, so a
        // Latin name inside an Arabic sentence does not disturb the order of the words around it.
        const QString known = alias.isEmpty() ? author : alias;
        const QString expected = t->chatForwardedFrom(known.isEmpty() ? t->chatUser() : isolatedName(known));
        const int row = rig.model.rowOfId(id);
        const auto layout = rig.delegate.layoutFor(rig.view.optionForRow(row), row);
        QVERIFY(!layout.forwarded.isNull());
        // The line sits above the body without touching it and inside the bubble, so the bubble
        // has grown to hold it.
        QVERIFY(layout.forwarded.bottom() < layout.content.top());
        QVERIFY(layout.bubble.contains(layout.forwarded));
        QVERIFY(layout.forwardedLine);
        QCOMPARE(layout.forwardedLine->text(), expected);
        // The first message was not forwarded. It must have no such line, not even an empty strip
        // reserved for one.
        const int plain = rig.model.rowOfId(rig.model.messageAt(0).id);
        QVERIFY(rig.delegate.layoutFor(rig.view.optionForRow(plain), plain).forwarded.isNull());
    }

    // What a bubble paints of another user's name and file name, and of a member named in a
    // group's line: the honest names, never "invoicehs.pdf" for "invoice\u202Efdp.sh".
    void bubblesPaintHostileNamesHonestly_data() { testing::addHostileNameRows(); }
    void bubblesPaintHostileNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        auto list = conversation(3);
        // Starts as a copy of the last message, so the fields not set here, such as the
        // conversation id, are already filled in. The name under test goes in twice, as sender and
        // as file name.
        MessageEntity file = list.back();
        file.id = QStringLiteral("file");
        file.senderId = QStringLiteral("eve");
        file.senderName = written;
        file.content = QString();
        file.fileUrl = QStringLiteral("https://files.example/f");
        file.fileName = written;
        file.fileType = QStringLiteral("document");
        file.sentAt = file.sentAt.addSeconds(60);
        // Copied from the file message and then stripped of its file, or the row would be drawn as
        // a document and not as a line of the group.
        MessageEntity line = file;
        line.id = QStringLiteral("line");
        line.fileUrl.reset();
        line.fileName.reset();
        line.isSystem = true;
        // Built as JSON and not by joining strings, so quotes or control characters in the name
        // are escaped and the content stays readable to the parser.
        line.content =
            QJsonDocument(QJsonObject{{"action", "member_added"}, {"target", written}}).toJson(QJsonDocument::Compact);
        line.sentAt = file.sentAt.addSeconds(60);
        list.push_back(file);
        list.push_back(line);
        ListRig rig(std::move(list));
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.conversationType = QStringLiteral("GROUP");
        rig.model.setContext(context);
        (new LocalizationScope(&rig.view))->setLocale(QStringLiteral("en"));
        rig.view.doItemsLayout();
        for (const QString& id : {QStringLiteral("file"), QStringLiteral("line")}) {
            const int row = rig.model.rowOfId(id);
            const QStyleOptionViewItem option = rig.view.optionForRow(row);
            // Collects the text the delegate paints, not the layout's strings, so anything added
            // or changed while painting is checked as well. Moving the painter back by the row's
            // corner puts the row at the origin, inside the 800 by 1200 area, wherever it lies in
            // the list.
            const QString painted = testing::PaintedText::of(
                [&](QPainter& p) {
                    p.translate(-option.rect.topLeft());
                    rig.delegate.paint(&p, option, rig.model.index(row, 0));
                },
                QSize(800, 1200));
            QVERIFY2(testing::showsHonestly(painted, shown), qPrintable(id + QStringLiteral(": ") + painted));
        }
    }

    // A bubble's time, a reaction's count and a document's size are painted in the reader's
    // digits: Arabic-Indic in Arabic, where they kept Latin ones beside the Arabic text.
    void bubbleNumbersReadInTheReadersDigits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("count");
        // Searched for inside everything the file's row paints. The Arabic and Persian rows give
        // the digits and the decimal sign alone and leave the unit open.
        QTest::addColumn<QString>("size");
        QTest::newRow("en") << "en"
                            << "09:05"
                            << "2"
                            << "1.5 MB";
        QTest::newRow("ru") << "ru"
                            << "09:05"
                            << "2" << u"1,5 МБ"_qs;
        QTest::newRow("ar") << "ar" << u"٠٩:٠٥"_qs << u"٢"_qs << u"١٫٥"_qs;
        QTest::newRow("fa") << "fa" << u"۰۹:۰۵"_qs << u"۲"_qs << u"۱٫۵"_qs;
    }
    void bubbleNumbersReadInTheReadersDigits()
    {
        QFETCH(QString, language);
        QFETCH(QString, time);
        QFETCH(QString, count);
        QFETCH(QString, size);
        auto list = conversation(2);
        MessageEntity& text = list[0];
        text.id = QStringLiteral("text");
        // The expected 09:05 is this UTC time with no shift, written with the leading zero in each
        // language.
        text.sentAt = Instant::fromUtc(2024, 1, 1, 9, 5);
        // The same emoji from two users makes one chip with the count 2, the number whose digits
        // are compared.
        text.reactions = {{QStringLiteral("👍"), QStringLiteral("ann")}, {QStringLiteral("👍"), QStringLiteral("me")}};
        MessageEntity& file = list[1];
        file.id = QStringLiteral("file");
        file.content = QString();
        file.fileUrl = QStringLiteral("https://files.example/f");
        file.fileName = QStringLiteral("report.pdf");
        file.fileType = QStringLiteral("document");
        // 1536 * 1024 is 1572864 bytes, exactly 1.5 times 1024 * 1024. The fraction brings in the
        // decimal sign, which differs between the languages as the digits do.
        file.fileSize = qint64(1536) * 1024;
        file.sentAt = text.sentAt.addSeconds(60);
        ListRig rig(std::move(list));
        (new LocalizationScope(&rig.view))->setLocale(language);
        // The switch reaches the view as a language change, which lays the rows out anew.
        QCoreApplication::processEvents();
        rig.view.doItemsLayout();
        const int textRow = rig.model.rowOfId(QStringLiteral("text"));
        const auto layout = rig.delegate.layoutFor(rig.view.optionForRow(textRow), textRow);
        QCOMPARE(layout.time, time);
        QCOMPARE(layout.chipCounts, std::vector<QString>{count});
        // Drawn afresh, not from the pictures of earlier paints, so that the text runs are seen.
        rig.delegate.invalidate();
        const int fileRow = rig.model.rowOfId(QStringLiteral("file"));
        const QStyleOptionViewItem option = rig.view.optionForRow(fileRow);
        const QString painted = testing::PaintedText::of(
            [&](QPainter& p) {
                p.translate(-option.rect.topLeft());
                rig.delegate.paint(&p, option, rig.model.index(fileRow, 0));
            },
            QSize(800, 1200));
        QVERIFY2(painted.contains(size), qPrintable(painted));
    }

    // A bubble counts as seen only when more than 60 % of it shows (a 200 px video note).
    void seenOnlyAboveSixtyPercent_data()
    {
        QTest::addColumn<int>("visiblePx");
        QTest::addColumn<bool>("seen");
        QTest::newRow("119 px") << 119 << false;
        QTest::newRow("exactly 60 %") << 120 << false;
        QTest::newRow("121 px") << 121 << true;
        QTest::newRow("whole") << 200 << true;
    }
    void seenOnlyAboveSixtyPercent()
    {
        QFETCH(int, visiblePx);
        QFETCH(bool, seen);
        // The note is message 30 of 60, with enough rows on both sides to scroll it to any height
        // in the viewport.
        ListRig rig(60, 30);
        ChatListView& view = rig.view;
        const int row = rig.model.rowOfId(QStringLiteral("m00030"));
        view.scrollToRow(row, 0);
        const QRect bubble = view.bubbleRect(row);
        // The rows speak in pixels of a circle 200 px high, where 60 % is 120. With another
        // diameter their limits would no longer lie at the edge they test.
        QCOMPARE(bubble.height(), ChatRoomMetrics::kVideoNoteDiameter);
        // Move the view so that `visiblePx` of the circle stay above the viewport's bottom edge.
        for (int pass = 0; pass < 3; ++pass) {
            // Works out how far the circle's top is from its goal. In a 600 px viewport with the
            // top at 250 and 120 px wanted, the shift is 250 + 120 - 600 = -230, which moves the
            // top down to 480. Scrolling can measure new rows and move things slightly, so later
            // passes correct what is left.
            const int shift = view.bubbleRect(row).top() + visiblePx - view.viewport()->height();
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + shift);
        }
        QCOMPARE(view.viewport()->height() - view.bubbleRect(row).top(), visiblePx);
        QSignalSpy spy(&view, &ChatListView::rowSeen);
        // Run directly and not through the view's timer. The spy is created after the scrolling,
        // so reports made on the way there do not count.
        view.checkVisibility();
        bool reported = false;
        // Other rows in the viewport are reported as seen too, so the test looks for its own row
        // and does not count the signals.
        for (const auto& args : spy)
            reported |= args.at(0).toInt() == row;
        QCOMPARE(reported, seen);
    }

    // Dragging a bubble to the right replies once the drag passes 56 px; vertical drags scroll.
    void swipeToReply_data()
    {
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<bool>("replies");
        QTest::newRow("55 px right") << QPoint(55, 0) << false;
        QTest::newRow("56 px right") << QPoint(56, 0) << true;
        // The drag goes far beyond the limit. The offset has to stop at the maximum, and the
        // release must still reply once.
        QTest::newRow("far right, held at 72") << QPoint(160, 4) << true;
        QTest::newRow("leftwards") << QPoint(-80, 0) << false;
        // 60 px to the right would be enough for a reply, but the 70 px downwards outweigh them
        // and make it a scroll.
        QTest::newRow("mostly vertical") << QPoint(60, 70) << false;
    }
    void swipeToReply()
    {
        QFETCH(QPoint, drag);
        QFETCH(bool, replies);
        ListRig rig(30);
        ChatListView& view = rig.view;
        const int row = rig.model.rowCount() - 2;
        const QRect bubble = view.bubbleRect(row);
        const QPoint from = bubble.center();
        QSignalSpy swiped(&view, &ChatListView::replySwiped);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
        qreal furthest = 0;
        for (int step = 1; step <= 8; ++step) {
            // Eight even steps from the press point to the full drag, as a hand would make them. A
            // move names no button of its own; the left button must be in the set of held ones, or
            // the view would see a hover and not a drag.
            QMouseEvent move(QEvent::MouseMove, from + drag * step / 8,
                             view.viewport()->mapToGlobal(from + drag * step / 8), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view.viewport(), &move);
            furthest = std::max(furthest, view.swipeOffset());
        }
        QVERIFY(furthest <= ChatRoomMetrics::kSwipeMax);
        // The reply is judged after the release at the end of the drag, one signal at most, and
        // the bubble must be back at offset 0 then, whether it replied or not.
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, from + drag);
        QCOMPARE(swiped.count(), replies ? 1 : 0);
        if (replies)
            QCOMPARE(swiped.first().at(0).toInt(), row);
        QCOMPARE(view.swipeOffset(), 0.0);
    }

    // The analyst summary line: steps with their marks, then whole seconds, halves away from 0.
    void seamLine_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QString>("line");
        // 12400 ms gives 12 s, rounded down. The next two rows sit on either side of the half
        // second, where 499 gives 0 and 500 gives 1.
        QTest::newRow("every kind") << Steps{{"search", 3}, {"file", 1}} << 12400
                                    << QStringLiteral("🔍 3 searches · 📄 1 file · ⏱ 12s");
        QTest::newRow("499 ms") << Steps{} << 499 << QStringLiteral("⏱ 0s");
        QTest::newRow("500 ms") << Steps{} << 500 << QStringLiteral("⏱ 1s");
        // The kind "browse" has no word of its own in the line and is counted as plain steps. 1499
        // ms is just short of the second half, so it still reads 1 s.
        QTest::newRow("other kinds") << Steps{{"cmd", 2}, {"image", 1}, {"browse", 4}} << 1499
                                     << QStringLiteral("💻 2 commands · 🎨 1 image · ⚙️ 4 steps · ⏱ 1s");
    }
    void seamLine()
    {
        // The alias is needed because the macro would take the comma in QPair<QString, int> for
        // the end of its first argument.
        QFETCH(Steps, steps);
        QFETCH(int, durationMs);
        QFETCH(QString, line);
        QWidget host;
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        auto* widget = new AnalystSeamWidget(&host);
        AnalystSeam seam;
        for (const auto& [kind, count] : steps)
            seam.steps.push_back(SeamStep{kind, count});
        seam.durationMs = durationMs;
        widget->setSeam(seam);
        // The line is built with the localizations found from the widget, which is a child of the
        // host that carries the English scope.
        QCOMPARE(AnalystSeamWidget::lineFor(seam, AppLocalizations::of(widget)), line);
    }

    void transportBadge_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("count");
        // The enum goes through the table as an int and is cast back in the test, so it needs no
        // registration as a column type.
        QTest::newRow("server") << int(TransportBadgeState::server) << "TransportBadgeState.server"
                                << "Server"
                                << "";
        QTest::newRow("mesh") << int(TransportBadgeState::mesh) << "TransportBadgeState.mesh"
                              << "Mesh (offline fallback)"
                              << "";
        QTest::newRow("group mesh") << int(TransportBadgeState::meshGroup) << "TransportBadgeState.meshGroup"
                                    << "Group mesh (2/5 visible)"
                                    << "2/5";
        QTest::newRow("queued") << int(TransportBadgeState::queued) << "TransportBadgeState.queued"
                                << "Queued — no server, no mesh peer"
                                << "";
    }
    void transportBadge()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        QFETCH(QString, count);
        ChatTransportBadge badge;
        // The same 2 of 5 is passed for every state. The rows expect it in the count and the
        // tooltip of the group mesh alone, so the other states must ignore it.
        badge.setState(TransportBadgeState(state), 2, 5);
        QCOMPARE(toString(badge.state()), name);
        QCOMPARE(badge.toolTip(), tooltip);
        QCOMPARE(badge.countText(), count);
        // The icon alone is 18 px; the group count adds its text after a 4 px gap.
        QCOMPARE(badge.sizeHint().width() == ChatTransportBadge::kIconSize, count.isEmpty());
    }

    // The streaming cursor fades 1 -> 0 -> 1 over 1.2 s and blinks only while shown.
    void streamingBubbleBlinksWhileShown()
    {
        // The argument is the time in milliseconds. Half of the 1200 ms cycle takes the cursor to
        // 0, so a quarter stands at 0.5, and at 1200 it has come round to where it began.
        QCOMPARE(AnalystStreamingBubble::blinkAt(0), 1.0);
        QCOMPARE(AnalystStreamingBubble::blinkAt(300), 0.5);
        QCOMPARE(AnalystStreamingBubble::blinkAt(600), 0.0);
        QCOMPARE(AnalystStreamingBubble::blinkAt(1200), 1.0);
        QWidget host;
        ThemeController::attach(&host, ThemeMode::Dark);
        auto* bubble = new AnalystStreamingBubble(&host);
        bubble->setText(QStringLiteral("Looking at the numbers"));
        host.resize(500, 120);
        bubble->resize(500, 120);
        // The bubble has its text and size but has not been shown yet, and must not run its timer.
        // Showing or hiding the host does the same to its child, which is how the blinking is
        // switched here.
        QVERIFY(!bubble->isBlinking());
        host.show();
        QVERIFY(bubble->isBlinking());
        // The grab forces a paint, after which the place of the cursor is read. The rectangle is
        // checked while the bubble is still visible.
        bubble->grab();
        QVERIFY(!bubble->cursorRect().isEmpty());
        host.hide();
        QVERIFY(!bubble->isBlinking());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(ChatListViewTest)
#include "chat_list_view_test.moc"
