/*
 * Drives the chat list and its companion widgets through real geometry, input events and painted
 * pixels. The list tests build a ListRig, which wires a model, a delegate and a view together, and
 * read positions back from the view; the others create a seam line, a transport badge or a
 * streaming bubble directly. Slots ending in _data supply rows, and Qt Test runs the slot of the
 * same name once for each row. No rig is shared between runs, so the order of tests does not
 * matter.
 */
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/presentation/chat_room/chat_list_view.h"
#include "app/features/messenger/presentation/chat_room/chat_messages_model.h"
#include "app/features/messenger/presentation/chat_room/chat_room_metrics.h"
#include "app/features/messenger/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/messenger/presentation/widgets/analyst_seam_widget.h"
#include "app/features/messenger/presentation/widgets/analyst_streaming_bubble.h"
#include "app/features/messenger/presentation/widgets/chat_transport_badge.h"
#include "app/l10n/localization_scope.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;

namespace {

using Steps = QList<QPair<QString, int>>;

// The result depends on the arguments alone, and a larger count extends a smaller one without
// changing its messages. The prepend test relies on that. Every third message is from "me", the
// four texts take turns to vary the row heights, and messages lie 3000 s apart, so about 29 fall
// on each day and day changes occur throughout a long list.
std::vector<MessageEntity> conversation(int count, int videoNoteAt = -1)
{
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and the people who will come along"),
        QStringLiteral("line one\nline two\nline three")};
    std::vector<MessageEntity> list;
    const Instant start = Instant::fromUtc(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0'));
        m.conversationId = QStringLiteral("c");
        m.senderId = i % 3 ? QStringLiteral("ann") : QStringLiteral("me");
        m.content = texts.at(i % texts.size());
        m.sentAt = start.addSeconds(std::int64_t(i) * 3000);
        // The sender is set again because the index may belong to "me": 30 % 3 is 0.
        if (i == videoNoteAt) {
            m.senderId = QStringLiteral("ann");
            m.fileUrl = QStringLiteral("https://files.test/note.mp4");
            m.fileType = QStringLiteral("video_note");
            m.content.clear();
        }
        list.push_back(std::move(m));
    }
    return list;
}

// A list view over a model, themed and sized like a chat room's.
struct ListRig {
    explicit ListRig(int count, int videoNoteAt = -1) : ListRig(conversation(count, videoNoteAt)) {}
    explicit ListRig(std::vector<MessageEntity> messages, ThemeMode mode = ThemeMode::Light, int width = 700)
        : delegate(model, nullptr), view(model, delegate)
    {
        // The controller is kept so that a test can switch the theme of a list that has already
        // painted.
        theme = ThemeController::attach(&view, mode);
        ChatMessagesModel::Context context;
        context.currentUserId = QStringLiteral("me");
        context.otherUserName = QStringLiteral("Ann");
        model.setContext(context);
        model.setMessages(std::move(messages));
        view.resize(width, 600);
        view.show();
        // Lays the rows out at once instead of waiting for the event loop, so a test can read
        // geometry as soon as the rig exists. Scrolling comes after it because it needs row
        // positions.
        view.doItemsLayout();
        view.scrollToOffsetFromNewest(0);
    }
    // The declaration order matters: the delegate is built from the model and the view from both,
    // and destruction runs in reverse, so the view goes first.
    ChatMessagesModel model;
    MessageBubbleDelegate delegate;
    ChatListView view;
    ThemeController* theme = nullptr;
};

}  // namespace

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
        // Retries while events are processed, since the viewport may reach its final geometry
        // after the constructor. The mappings below need that final geometry.
        QTRY_COMPARE(view.viewport()->geometry().bottom(), view.height() - 1);
        const QRect last = view.visualRect(rig.model.index(rig.model.rowCount() - 1));
        // The viewport can be shorter than the view, so positions are mapped to the view's
        // coordinates before comparing. QRect::bottom() is top + height - 1, hence the - 1 on the
        // other side.
        QCOMPARE(view.viewport()->mapTo(&view, last.bottomLeft()).y(), view.height() - 1);
        const QRect first = view.visualRect(rig.model.index(0));
        // The limit of 10 merely separates the cases with 1 and 3 messages, whose first row must
        // begin in the lower half, from the one with 40.
        if (count < 10)
            QVERIFY(view.viewport()->mapTo(&view, first.topLeft()).y() > view.height() / 2);
        else
            QCOMPARE(view.viewport()->height(), view.height());
    }

    // Rows in and near the viewport have their exact heights before anything paints; the others
    // are measured in idle steps, and an older page in front leaves the view where it was.
    void rowsNearTheViewAreExactAndPrependKeepsThePlace()
    {
        ListRig rig(2000);
        ChatListView& view = rig.view;
        QCOMPARE(view.offsetFromNewest(), 0);
        // Compares the height the view has stored for a row with the one the delegate computes
        // from a full layout. A row that still carries a differing estimate fails.
        auto exactAt = [&](int row) {
            const auto option = view.optionForRow(row);
            return option.rect.height() == rig.delegate.layoutFor(option, row).height;
        };
        const int lastRow = rig.model.rowCount() - 1;
        // Starts at the row under the top edge of the viewport and runs to the newest, which
        // covers everything visible.
        for (int row = view.indexAt(QPoint(1, 1)).row(); row <= lastRow; ++row)
            QVERIFY2(exactAt(row), qPrintable(QString::number(row)));
        // The newest row ends at the bottom.
        QCOMPARE(view.visualRect(rig.model.index(lastRow)).bottom(), view.viewport()->height() - 1);

        // Scroll up somewhere in the middle, then put a page in front.
        view.scrollToOffsetFromNewest(20000);
        const QModelIndex top = view.indexAt(QPoint(1, 1));
        // Remembered by id because the row number shifts by 50 once the page is in front.
        const QString topId = rig.model.messageAt(top.row()).id;
        // Can be negative, as the row under y = 1 may begin above the viewport.
        const int topY = view.visualRect(top).top();
        for (int row = top.row(); row <= view.indexAt(QPoint(1, view.viewport()->height() - 2)).row(); ++row)
            QVERIFY2(exactAt(row), qPrintable(QString::number(row)));
        // Ids run from m00000 to m02049. Rotating by 2000 brings the last 50 to the front and
        // leaves the 2000 messages the model already holds behind them in their old order, which
        // is the shape setMessages handles as an older page.
        auto withPage = conversation(2050);
        std::rotate(withPage.begin(), withPage.begin() + 2000, withPage.end());
        // Moves the page to December 2023, a minute apart, so that times still rise through the
        // list; the rest starts on 1 January 2024.
        for (int i = 0; i < 50; ++i)
            withPage[size_t(i)].sentAt = Instant::fromUtc(2023, 12, 1).addSeconds(i * 60);
        QSignalSpy resets(&rig.model, &QAbstractItemModel::modelReset);
        rig.model.setMessages(withPage);
        view.doItemsLayout();
        // The page has to arrive as inserted rows. A reset would tell the view that everything it
        // knew about its rows is void.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(view.visualRect(rig.model.index(rig.model.rowOfId(topId))).top(), topY);

        // Idle steps measure the rest without moving what is shown.
        QTRY_VERIFY_WITH_TIMEOUT(exactAt(0) && exactAt(rig.model.rowCount() / 2), 20000);
        // By now rows above the visible ones have got their exact heights, which can change the
        // total height, yet the remembered row must not move by a pixel.
        QCOMPARE(view.visualRect(rig.model.index(rig.model.rowOfId(topId))).top(), topY);
    }

    // Rows keep their shaped text, colours and outlines between paints; after a theme switch, an
    // edit or a new width the list paints exactly what a list opened in that state paints.
    void repaintsWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("theme switch") << "theme";
        QTest::newRow("edited message") << "edit";
        QTest::newRow("narrower list") << "width";
    }
    void repaintsWhatChanged()
    {
        QFETCH(QString, change);
        const bool dark = change == QLatin1String("theme"), edited = change == QLatin1String("edit");
        const int width = change == QLatin1String("width") ? 520 : 700;
        auto messages = [](bool edit) {
            // The last six messages get a link in front, so the rows at the bottom, where the list
            // rests, have link text to paint in every case.
            auto list = conversation(40);
            for (size_t i = list.size() - 6; i < list.size(); ++i)
                list[i].content = QStringLiteral("see https://zorva.test/plan first, ") + list[i].content;
            if (edit) {
                // The ids stay the same, so the model reports this as changed data and not as new
                // rows.
                list.back().content = QStringLiteral("a different text now, with https://zorva.test/new");
                list.back().isEdited = true;
            }
            return list;
        };
        ListRig rig(messages(false));
        // This first paint fills whatever the list keeps between paints. Without it nothing stale
        // could show up in the final comparison.
        rig.view.grab();
        if (dark)
            rig.theme->setThemeMode(ThemeMode::Dark, false);
        if (edited)
            rig.model.setMessages(messages(true));
        // Runs in every case; for the theme and edit cases the size is already 700 by 600 and
        // stays so.
        rig.view.resize(width, 600);
        rig.view.doItemsLayout();
        rig.view.scrollToOffsetFromNewest(0);
        // The reference is opened directly in the final state and has never painted anything else,
        // so any pixel that differs comes from something the first list failed to refresh.
        ListRig fresh(messages(edited), dark ? ThemeMode::Dark : ThemeMode::Light, width);
        QCOMPARE(rig.view.grab().toImage(), fresh.view.grab().toImage());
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
        // The note sits at index 30 of 60, which leaves rows on both sides to scroll through.
        ListRig rig(60, 30);
        ChatListView& view = rig.view;
        const int row = rig.model.rowOfId(QStringLiteral("m00030"));
        view.scrollToRow(row, 0);
        const QRect bubble = view.bubbleRect(row);
        // The pixel counts in the data rows assume this diameter to be 200, where 60 % is 120.
        QCOMPARE(bubble.height(), ChatRoomMetrics::kVideoNoteDiameter);
        // Move the view so that `visiblePx` of the circle stay above the viewport's bottom edge.
        for (int pass = 0; pass < 3; ++pass) {
            // In a 600 px viewport with the bubble at y = 0 and 120 px wanted, shift is 0 + 120 -
            // 600 = -480, so the content moves down 480 px and 120 px stay visible. Scrolling may
            // bring in rows whose heights then change, hence several passes; once the bubble is in
            // place the shift is 0 and further passes do nothing.
            const int shift = view.bubbleRect(row).top() + visiblePx - view.viewport()->height();
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + shift);
        }
        QCOMPARE(view.viewport()->height() - view.bubbleRect(row).top(), visiblePx);
        // Created after the positioning, so reports sent while scrolling do not count.
        QSignalSpy spy(&view, &ChatListView::rowSeen);
        view.checkVisibility();
        bool reported = false;
        // Other visible rows may be reported too, so the test looks for its own row and not at the
        // number of signals.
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
        QTest::newRow("far right, held at 72") << QPoint(160, 4) << true;
        QTest::newRow("leftwards") << QPoint(-80, 0) << false;
        QTest::newRow("mostly vertical") << QPoint(60, 70) << false;
    }
    void swipeToReply()
    {
        QFETCH(QPoint, drag);
        QFETCH(bool, replies);
        ListRig rig(30);
        ChatListView& view = rig.view;
        // Row 28 of 30 is a short "ok" from "ann", as 28 % 4 is 0 and 28 % 3 is 1.
        const int row = rig.model.rowCount() - 2;
        const QRect bubble = view.bubbleRect(row);
        const QPoint from = bubble.center();
        QSignalSpy swiped(&view, &ChatListView::replySwiped);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
        qreal furthest = 0;
        for (int step = 1; step <= 8; ++step) {
            // The drag goes in eight parts, like a real hand movement, and the last one lands
            // exactly on the full distance: 56 px is reached in steps of 7. The left button is
            // passed as held, which makes the moves a drag.
            QMouseEvent move(QEvent::MouseMove, from + drag * step / 8,
                             view.viewport()->mapToGlobal(from + drag * step / 8), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view.viewport(), &move);
            // Sampled during the drag because the offset is back at 0 after the release.
            furthest = std::max(furthest, view.swipeOffset());
        }
        QVERIFY(furthest <= ChatRoomMetrics::kSwipeMax);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, from + drag);
        QCOMPARE(swiped.count(), replies ? 1 : 0);
        if (replies)
            QCOMPARE(swiped.first().at(0).toInt(), row);
        // The bubble must be back in place right after the release, whether or not it replied.
        // Comparing with 0.0 in QCOMPARE is in effect exact, since its tolerance is relative to
        // the values.
        QCOMPARE(view.swipeOffset(), 0.0);
    }

    // The analyst summary line: steps with their marks, then whole seconds, halves away from 0.
    void seamLine_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QString>("line");
        QTest::newRow("every kind") << Steps{{"search", 3}, {"file", 1}} << 12400
                                    << QStringLiteral("🔍 3 searches · 📄 1 file · ⏱ 12s");
        QTest::newRow("499 ms") << Steps{} << 499 << QStringLiteral("⏱ 0s");
        QTest::newRow("500 ms") << Steps{} << 500 << QStringLiteral("⏱ 1s");
        // "browse" has no wording of its own here and is counted as steps. 1499 ms is 1.499 s and
        // rounds down to 1.
        QTest::newRow("other kinds") << Steps{{"cmd", 2}, {"image", 1}, {"browse", 4}} << 1499
                                     << QStringLiteral("💻 2 commands · 🎨 1 image · ⚙️ 4 steps · ⏱ 1s");
    }
    void seamLine()
    {
        QFETCH(Steps, steps);
        QFETCH(int, durationMs);
        QFETCH(QString, line);
        // The locale is fixed on a parent widget, because the expected lines hold English words
        // with their singular and plural forms.
        QWidget host;
        (new LocalizationScope(&host))->setLocale(QStringLiteral("en"));
        auto* widget = new AnalystSeamWidget(&host);
        AnalystSeam seam;
        for (const auto& [kind, count] : steps)
            seam.steps.push_back(SeamStep{kind, count});
        seam.durationMs = durationMs;
        widget->setSeam(seam);
        // The line is built from the seam directly, so the check does not depend on what the
        // widget has painted.
        QCOMPARE(AnalystSeamWidget::lineFor(seam, AppLocalizations::of(widget)), line);
    }

    void transportBadge_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("count");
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
        // The counts 2 and 5 are passed for every state, but the data rows expect them to appear
        // for the group mesh alone.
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
        // Samples one period: full at the start, half after a quarter, gone at the middle, and
        // full again at 1200 ms, where the next period begins.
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
        // The bubble has its text and size by now but its host is still hidden, so it must not run
        // its blinking yet.
        QVERIFY(!bubble->isBlinking());
        host.show();
        QVERIFY(bubble->isBlinking());
        // Forces a paint before the cursor's rectangle is read.
        bubble->grab();
        QVERIFY(!bubble->cursorRect().isEmpty());
        // Hiding the host hides the bubble with it, without any call on the bubble itself.
        host.hide();
        QVERIFY(!bubble->isBlinking());
    }
};

// The test class is declared in a .cpp file, so the moc output included below is needed for its
// slots to link.
QTEST_MAIN(ChatListViewTest)
#include "chat_list_view_test.moc"
