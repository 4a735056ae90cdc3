/*
 * Checks the chat header from its plain functions up to its widgets. The table-driven tests build
 * a conversation with conv(), hand it to describeChatHeader(), headerTapLocation(),
 * chatMenuEntries() or selectBadgeState(), and compare the returned value with the row. The search
 * tests give ChatSearch a list of messages and record the positions it scrolls to. The widget
 * tests click and type in ChatAppBar and MuteDurationSheet under one shared root widget, with
 * hooks that record the calls, and read back what is shown.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/presence_label.h"
#include "app/features/chat_room/presentation/chat_header/chat_app_bar.h"
#include "app/features/chat_room/presentation/chat_header/chat_header_model.h"
#include "app/features/chat_room/presentation/chat_header/chat_search.h"
#include "app/features/chat_room/presentation/chat_header/connectivity_banner.h"
#include "app/features/chat_room/presentation/chat_header/mute_duration_sheet.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/features/messenger/testing/localized_root.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <map>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The id is fixed at "c1": badgeStates() looks the conversation up by it and the header tap test
// expects it in the location. Other fields keep their defaults, so each test sets just what its
// result depends on.
ConversationEntity conv(const QString& type)
{
    ConversationEntity c;
    c.id = QStringLiteral("c1");
    c.type = type;
    return c;
}

// Search tests read only the text and the system flag. A system message has to be left out of the
// matches even when its text fits.
MessageEntity msg(const QString& content, bool system = false)
{
    MessageEntity m;
    m.content = content;
    m.isSystem = system;
    return m;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data partner
// once per row. One object serves the whole run, so ui_ and its root widget are shared: a widget
// made with new under the root stays there until the test deletes it.
class ChatHeaderTest : public QObject {
    Q_OBJECT

    LocalizedRoot ui_;

    const AppLocalizations& texts() const { return ui_.texts(); }

private slots:
    // The rows differ only in type, name and topic; the test gives each the same counts, peer and
    // status. A row therefore shows which of the filled fields a type uses and which it ignores.
    // The expected texts are literal English, so the shared root has to supply English texts.
    void headerLinesByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("presence");
        // The name "x" must not appear: the title of this type comes from the localized texts, as
        // it does for the analyst and the saved messages.
        QTest::newRow("informer") << "AI_INFORMER"
                                  << "x"
                                  << "" << QStringList{"Informer", "busy"} << false;
        QTest::newRow("analyst") << "AI_ANALYST"
                                 << "x"
                                 << "" << QStringList{"AI Analyst", "busy"} << false;
        QTest::newRow("saved") << "SAVED"
                               << "x"
                               << "" << QStringList{"Saved Messages"} << false;
        // Without a name the group falls back to a localized title. The status "busy" is set here
        // too, but a group shows its participant count instead.
        QTest::newRow("nameless group") << "GROUP"
                                        << ""
                                        << "" << QStringList{"Group", "3 participants"} << false;
        QTest::newRow("group") << "GROUP"
                               << "Team"
                               << "" << QStringList{"Team", "3 participants"} << false;
        QTest::newRow("channel") << "CHANNEL"
                                 << "News"
                                 << "" << QStringList{"News", "12 subscribers"} << false;
        // With a topic the group's name moves down to the second line and takes the place of the
        // participant count.
        QTest::newRow("topic") << "GROUP"
                               << "Team"
                               << "Design" << QStringList{"Design", "Team"} << false;
        QTest::newRow("direct") << "DIRECT"
                                << ""
                                << "" << QStringList{"Ann Lee", "busy"} << true;
        // The same two lines as a direct chat, but without a presence user, so no presence line
        // would follow for this type even though otherUserId is set.
        QTest::newRow("bot") << "AI_OUTBOUND"
                             << ""
                             << "" << QStringList{"Ann Lee", "busy"} << false;
        // An empty type makes the test pass a null conversation, which still has to yield a main
        // line.
        QTest::newRow("no conversation") << ""
                                         << ""
                                         << "" << QStringList{"Dialog"} << false;
    }
    void headerLinesByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, topic);
        QFETCH(QStringList, lines);
        QFETCH(bool, presence);
        ConversationEntity c = conv(type);
        // An empty cell leaves the name unset instead of setting it to an empty string, so the
        // nameless rows exercise the fallback title.
        if (!name.isEmpty())
            c.name = name;
        c.participantCount = 3;
        c.subscribersCount = 12;
        c.otherUserName = QStringLiteral("Ann Lee");
        c.otherUserId = QStringLiteral("u2");
        c.otherUserStatus = QStringLiteral("busy");
        const auto info = describeChatHeader(type.isEmpty() ? nullptr : &c,
                                             topic.isEmpty() ? std::nullopt : std::optional<QString>(topic), texts());
        // The second line and the status line are joined in display order. The table thus fixes
        // what is read from top to bottom, not which of the two fields holds a text.
        QStringList shown{info.mainLine};
        if (info.secondLine)
            shown << *info.secondLine;
        if (info.statusLine)
            shown << *info.statusLine;
        QCOMPARE(shown, lines);
        QCOMPARE(info.presenceUserId.has_value(), presence);
    }

    // An invalid QVariant in the line column means that no status line is expected, which an empty
    // string could not tell apart from an empty line. The two "online" rows show that the word is
    // matched without regard to case, while other text passes through unchanged.
    void presenceWordsAreTranslatedNeverShownRaw_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("line");
        QTest::newRow("online") << "online" << QVariant(texts().presenceOnline());
        QTest::newRow("online in capitals") << "ONLINE" << QVariant(texts().presenceOnline());
        QTest::newRow("offline: the last-seen line speaks") << "offline" << QVariant();
        QTest::newRow("own status text") << "At the office" << QVariant("At the office");
    }
    void presenceWordsAreTranslatedNeverShownRaw()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, line);
        ConversationEntity c = conv("DIRECT");
        c.otherUserId = QStringLiteral("u2");
        c.otherUserStatus = status;
        const auto info = describeChatHeader(&c, std::nullopt, texts());
        QCOMPARE(info.statusLine.has_value(), line.isValid());
        if (info.statusLine)
            QCOMPARE(*info.statusLine, line.toString());
        // The presence user is set in all four rows, also when the status line is left out,
        // because the presence line is what then tells when the user was last seen.
        QVERIFY(info.presenceUserId);
    }

    // Covers three sources: a direct chat takes letter and picture from the other user, an analyst
    // ignores its own avatarUrl in favour of a built-in avatar, and a null conversation gets the
    // "?" letter. The name "émile" checks that upper-casing works beyond ASCII, giving "É".
    void avatarLetterAndPicture()
    {
        ConversationEntity direct = conv("DIRECT");
        direct.otherUserName = QStringLiteral("émile");
        direct.otherUserAvatar = QStringLiteral("https://a/p.png");
        auto info = describeChatHeader(&direct, std::nullopt, texts());
        QCOMPARE(info.letter, QStringLiteral("É"));
        QCOMPARE(info.pictureUrl, std::optional<QString>("https://a/p.png"));
        ConversationEntity analyst = conv("AI_ANALYST");
        analyst.avatarUrl = QStringLiteral("https://a/x.png");
        info = describeChatHeader(&analyst, std::nullopt, texts());
        QVERIFY(!info.pictureUrl);
        QCOMPARE(info.avatar, ChatHeaderInfo::Avatar::Analyst);
        info = describeChatHeader(nullptr, std::nullopt, texts());
        QCOMPARE(info.letter, QStringLiteral("?"));
    }

    // The ids hold characters with a meaning in a location, so a missing escape shows: "c/1" must
    // become "c%2F1", or it would read as two path segments, and "u?2&x" must become "u%3F2%26x",
    // or a query would begin after "u".
    void headerTapLeadsByTypeAndRole_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("location");
        QTest::newRow("channel admin") << "CHANNEL"
                                       << "ADMIN"
                                       << "/dashboard/messenger/c%2F1/channel-settings";
        QTest::newRow("channel owner") << "CHANNEL"
                                       << "OWNER"
                                       << "/dashboard/messenger/c%2F1/channel-settings";
        // An empty location stands for none: a subscriber has no settings to open.
        QTest::newRow("channel subscriber") << "CHANNEL"
                                            << "SUBSCRIBER"
                                            << "";
        QTest::newRow("group") << "GROUP"
                               << "MEMBER"
                               << "/dashboard/messenger/c%2F1/settings";
        QTest::newRow("direct") << "DIRECT"
                                << ""
                                << "/dashboard/user/u%3F2%26x";
    }
    void headerTapLeadsByTypeAndRole()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(QString, location);
        ConversationEntity c = conv(type);
        c.id = QStringLiteral("c/1");
        if (!role.isEmpty())
            c.myRole = role;
        c.otherUserId = QStringLiteral("u?2&x");
        // No location is folded into an empty string, so this comparison cannot tell none from an
        // empty location.
        QCOMPARE(headerTapLocation(&c).value_or(QString()), location);
    }

    // The values column fixes the order of the entries as well as their presence. Mute comes first
    // for each type and role listed; a subscriber can leave the channel, an admin gets the
    // settings, and the owner gets the settings and deletion.
    void menuEntriesByRole_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("direct") << "DIRECT"
                                << "" << false << QStringList{"mute"} << "Mute notifications";
        QTest::newRow("muted direct") << "DIRECT"
                                      << "" << true << QStringList{"mute"} << "Unmute notifications";
        QTest::newRow("subscriber") << "CHANNEL"
                                    << "SUBSCRIBER" << false << QStringList{"mute", "channel_unsubscribe"}
                                    << "Mute notifications";
        QTest::newRow("admin") << "CHANNEL"
                               << "ADMIN" << false << QStringList{"mute", "channel_settings"} << "Mute notifications";
        QTest::newRow("owner") << "CHANNEL"
                               << "OWNER" << false << QStringList{"mute", "channel_settings", "channel_delete"}
                               << "Mute notifications";
    }
    void menuEntriesByRole()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, muted);
        QFETCH(QStringList, values);
        QFETCH(QString, firstText);
        ConversationEntity c = conv(type);
        if (!role.isEmpty())
            c.myRole = role;
        c.isMuted = muted;
        const auto entries = chatMenuEntries(&c, texts());
        QStringList got;
        for (const auto& e : entries)
            got << e.value;
        QCOMPARE(got, values);
        // Checks that the text of the mute entry follows isMuted while its value stays "mute", so
        // code that handles the choice has to look at the conversation to know the direction.
        QCOMPARE(entries.front().text, firstText);
        // Leaving and deleting a channel are the two entries marked as dangerous; the others must
        // not be.
        for (const auto& e : entries)
            QCOMPARE(e.danger, e.value == "channel_unsubscribe" || e.value == "channel_delete");
    }

    // The rows go through the order of the decision: a live connection gives the server badge
    // whatever the mesh sees, and only without one do the type and the visible users count. A user
    // written with a leading "!" is reported by the mesh as not visible, which must count the same
    // as not being reported.
    void badgeStates_data()
    {
        QTest::addColumn<QString>("type");  // empty: the conversation is not in the list
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("visible");  // users the mesh reports as visible
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("visibleCount");  // -1: none
        QTest::addColumn<int>("memberCount");
        const QStringList none;
        // The direct chat's peer is "u-ann"; the group has me, "u-ann", "u-bob", "u-cat", "u-dan", "u-eve".
        QTest::newRow("direct online, peer visible")
            << "DIRECT" << true << QStringList{"u-ann"} << "server" << -1 << -1;
        QTest::newRow("direct offline, peer visible")
            << "DIRECT" << false << QStringList{"u-ann"} << "mesh" << -1 << -1;
        QTest::newRow("direct offline, peer hidden") << "DIRECT" << false << none << "queued" << -1 << -1;
        QTest::newRow("direct offline, peer marked false")
            << "DIRECT" << false << QStringList{"!u-ann"} << "queued" << -1 << -1;
        QTest::newRow("saved offline ignores the mesh")
            << "SAVED" << false << QStringList{"u-ann"} << "queued" << -1 << -1;
        QTest::newRow("unknown conversation offline") << "" << false << QStringList{"u-ann"} << "queued" << -1 << -1;
        QTest::newRow("group online") << "GROUP" << true << QStringList{"u-ann", "u-bob"} << "server" << -1 << -1;
        // The group has six participants including "me", so five others are counted. Of these
        // "u-ann" and "u-bob" are visible and "u-cat" is reported as hidden, which gives 2 of 5.
        QTest::newRow("group offline, 2 of 5")
            << "GROUP" << false << QStringList{"u-ann", "u-bob", "!u-cat"} << "meshGroup" << 2 << 5;
        // The current user is not counted as visible to themselves, so no other member is
        // reachable and the badge falls back to queued without counts.
        QTest::newRow("group offline, only me visible")
            << "GROUP" << false << QStringList{"me"} << "queued" << -1 << -1;
        QTest::newRow("group offline, none") << "GROUP" << false << none << "queued" << -1 << -1;
    }
    void badgeStates()
    {
        QFETCH(QString, type);
        QFETCH(bool, connected);
        QFETCH(QStringList, visible);
        QFETCH(QString, state);
        QFETCH(int, visibleCount);
        QFETCH(int, memberCount);
        // Another conversation sits first in the list, so a lookup that took the front entry
        // instead of comparing ids would fail. With an empty type it is the only one, and "c1" is
        // not found.
        std::vector<ConversationEntity> list{conv("CHANNEL")};
        list.front().id = QStringLiteral("other");
        if (!type.isEmpty()) {
            ConversationEntity c = conv(type);
            c.otherUserId = QStringLiteral("u-ann");
            if (type == "GROUP")
                c.participantIds = {"me", "u-ann", "u-bob", "u-cat", "u-dan", "u-eve"};
            list.push_back(c);
        }
        MeshStatus mesh;
        // "!u-cat" becomes the key "u-cat" with the value false, and "u-ann" becomes "u-ann" with
        // true.
        for (const QString& user : visible)
            mesh.visibilityByContactUserId[user.startsWith('!') ? user.mid(1) : user] = !user.startsWith('!');
        const BadgeSelection got = selectBadgeState(list, QStringLiteral("c1"), QStringLiteral("me"), mesh, connected);
        const std::map<QString, TransportBadgeState> states{{"server", TransportBadgeState::server},
                                                            {"mesh", TransportBadgeState::mesh},
                                                            {"meshGroup", TransportBadgeState::meshGroup},
                                                            {"queued", TransportBadgeState::queued}};
        QCOMPARE(int(got.state), int(states.at(state)));
        // Missing counts are compared as -1, a number no real count can have, so a count of 0
        // would not pass as none.
        QCOMPARE(got.visibleCount.value_or(-1), visibleCount);
        QCOMPARE(got.memberCount.value_or(-1), memberCount);
    }

    // Walks one search from the newest match to the oldest and back. The calls build on each
    // other: the scrolled positions and counters expected later depend on the steps before.
    void searchCounterAndArrowsStopAtTheEnds()
    {
        std::vector<int> scrolled;
        ChatSearch search([&](int i) { scrolled.push_back(i); });
        const std::vector<MessageEntity> list{msg("Hello there"), msg("nothing"), msg("hello hello", true),
                                              msg("say HELLO"),   msg("x"),       msg("hello again")};
        search.enter();
        QVERIFY(search.isActive());
        // The query is trimmed for matching but kept as typed. "hello" is found at 0, 3 and 5 in
        // any case; position 2 holds it too but is a system message.
        search.perform(QStringLiteral("  hello "), list);
        QCOMPARE(search.query(), QStringLiteral("  hello "));
        QCOMPARE(search.matches(), (std::vector<int>{0, 3, 5}));
        QCOMPARE(search.counter(), QStringLiteral("1/3"));
        QCOMPARE(scrolled, (std::vector<int>{5}));
        QVERIFY(!search.canGoNewer());
        // At the newest match this must do nothing: the counter stays and, as the list of scrolled
        // positions later proves, no second scroll to 5 is made.
        search.goToNewer();
        QCOMPARE(search.counter(), QStringLiteral("1/3"));
        search.goToOlder();
        search.goToOlder();
        QCOMPARE(search.counter(), QStringLiteral("3/3"));
        search.goToOlder();
        QCOMPARE(search.counter(), QStringLiteral("3/3"));
        // Three entries for four steps towards older or newer made so far plus the first search:
        // the steps past either end added none.
        QCOMPARE(scrolled, (std::vector<int>{5, 3, 0}));
        search.goToNewer();
        QCOMPARE(search.counter(), QStringLiteral("2/3"));
        // Blank text clears the matches but does not leave the search; only exit() does that.
        search.perform(QStringLiteral("   "), list);
        QVERIFY(search.matches().empty());
        QCOMPARE(search.counter(), QString());
        // An empty list goes through the normal search, not the blank-text path, and must still
        // end with -1 as the current match.
        search.perform(QStringLiteral("hello"), {});
        QVERIFY(search.matches().empty());
        QCOMPARE(search.currentMatch(), -1);
        search.exit();
        QVERIFY(!search.isActive());
        QCOMPARE(search.query(), QString());
    }

    // The third argument is the revision of the list. A longer query may reuse the last matches
    // only while that number and the size of the list stay the same.
    void typingOnNarrowsOnlyAnUnchangedList()
    {
        ChatSearch search([](int) {});
        std::vector<MessageEntity> list{msg("help"), msg("hello"), msg("hex")};
        search.enter();
        search.perform(QStringLiteral("he"), list, 1);
        QCOMPARE(search.matches(), (std::vector<int>{0, 1, 2}));
        search.perform(QStringLiteral("hel"), list, 1);
        QCOMPARE(search.matches(), (std::vector<int>{0, 1}));
        // An edit in place (a new revision) is searched afresh.
        list[2].content = QStringLiteral("hello again");
        // The size is still 3 and "hell" extends "hel", so only the new revision forces a full
        // scan. Reusing the old matches 0 and 1 would miss position 2, whose text has just
        // changed.
        search.perform(QStringLiteral("hell"), list, 2);
        QCOMPARE(search.matches(), (std::vector<int>{1, 2}));
        // The revision is unchanged here, so this narrows the matches 1 and 2; the capital letter
        // must not stop that.
        search.perform(QStringLiteral("Hello"), list, 2);
        QCOMPARE(search.matches(), (std::vector<int>{1, 2}));
    }

    // Runs the bar and the search together: typed text reaches ChatSearch through the hook, and
    // the bar has to pick up the new counter and arrow states from it.
    void appBarSearchModeShowsCounterAndLeavingClearsAll()
    {
        ChatSearch search([](int) {});
        const std::vector<MessageEntity> list{msg("alpha"), msg("beta alpha")};
        ChatAppBar::Hooks hooks;
        // No revision is passed, so it is 0 and each typed character makes a full scan of the
        // list.
        hooks.onSearchText = [&](const QString& text) { search.perform(text, list); };
        auto* bar = new ChatAppBar(std::nullopt, search, hooks, &ui_.root);
        ConversationEntity c = conv("DIRECT");
        c.otherUserName = QStringLiteral("Ann");
        bar->setConversation(c);
        bar->show();
        QVERIFY(!bar->isSearchMode());
        QTest::mouseClick(bar->findChild<GlyphButton*>("searchButton"), Qt::LeftButton);
        QVERIFY(bar->isSearchMode());
        // The field is still empty, so there are no matches and no counter to show.
        QVERIFY(bar->counter()->isHidden());
        QTest::keyClicks(bar->searchField(), QStringLiteral("alpha"));
        QCOMPARE(bar->counter()->text(), QStringLiteral("1/2"));
        // The search starts on the newest match, position 1, so only the older one is left to go
        // to.
        QVERIFY(!bar->newerButton()->isEnabled());
        QTest::mouseClick(bar->olderButton(), Qt::LeftButton);
        QCOMPARE(bar->counter()->text(), QStringLiteral("2/2"));
        QTest::mouseClick(bar->findChild<GlyphButton*>("closeSearch"), Qt::LeftButton);
        QVERIFY(!bar->isSearchMode());
        QCOMPARE(bar->searchField()->text(), QString());
        QVERIFY(search.matches().empty());
        // The root outlives this test, while the search and the list that the hook refers to are
        // locals. The bar has to go before they do.
        delete bar;
    }

    // Clicks each row in turn and expects the durations in the order of kMuteDurations. The second
    // row sends 480 minutes, which its text gives as 8 hours; the last sends no value, meaning
    // muted until unmuted.
    void muteSheetRowsSendTheirMinutes()
    {
        QList<std::optional<int>> chosen;
        MuteDurationSheet sheet([&](std::optional<int> m) { chosen << m; }, &ui_.root);
        const auto rows = sheet.findChildren<SheetRow*>();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1]->text(), QStringLiteral("For 8 hours"));
        for (SheetRow* row : rows)
            row->click();
        QCOMPARE(chosen, (QList<std::optional<int>>{60, 480, 2880, std::nullopt}));
    }

    // Both rows begin with the server status "offline". If the presence request succeeds its line
    // appears under the name; if it fails the name stays alone and "offline" must not come back.
    void oneStatusLineUnderTheName_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("presence answered") << true << QStringList{"Ann Lee", "last seen recently"};
        QTest::newRow("presence failed") << false << QStringList{"Ann Lee"};
    }
    void oneStatusLineUnderTheName()
    {
        QFETCH(bool, answers);
        QFETCH(QStringList, lines);
        FakeClock clock;
        ChatSearch search([](int) {});
        auto* bar = new ChatAppBar(std::nullopt, search, {}, &ui_.root);
        ConversationEntity c = conv("DIRECT");
        c.otherUserName = QStringLiteral("Ann Lee");
        c.otherUserId = QStringLiteral("u2");
        c.otherUserStatus = QStringLiteral("offline");
        bar->setConversation(c);
        Completer<LastSeenInput> presence;
        // The label gets a request that stays open until the test completes it, so the state
        // before the answer can be checked. The lambda holds a copy of the Completer, and
        // completing the original has to reach that copy.
        bar->setPresenceLine(new PresenceLabel(
            QStringLiteral("u2"),
            [presence](QString) -> QCoro::Task<LastSeenInput> {
                // The temporary copy lives in the coroutine's own frame for the length of the
                // wait, so the captured one is not needed after the coroutine is suspended.
                const LastSeenInput input = co_await Completer<LastSeenInput>(presence).wait();
                co_return input;
            },
            clock));
        ui_.root.show();
        // The server's "offline" is never shown as it stands: until the presence answers there is
        // no status line.
        QCOMPARE(bar->lines(), (QStringList{"Ann Lee"}));
        if (answers)
            presence.complete(LastSeenInput{.isOnline = false, .lastSeenAt = std::nullopt, .hidden = true});
        else
            presence.fail(std::make_exception_ptr(std::runtime_error("down")));
        // The comparison is retried while events are processed, since the label may take up the
        // answer only after control returns to the event loop.
        QTRY_COMPARE(bar->lines(), lines);
        // A later change of the conversation keeps to one line.
        bar->setConversation(c);
        QCOMPARE(bar->lines(), lines);
        ui_.root.hide();
        // Deleted while the clock and the search are still alive, as both are locals of this test
        // and the root is not.
        delete bar;
    }

    // tapHeader() is called directly, and the navigate hook records the location instead of
    // opening it.
    void headerTapNavigatesAndMenuIconFollowsMute()
    {
        ChatSearch search([](int) {});
        QStringList went;
        ChatAppBar::Hooks hooks;
        hooks.navigate = [&](const QString& l) { went << l; };
        ChatAppBar bar(std::nullopt, search, hooks, &ui_.root);
        ConversationEntity c = conv("GROUP");
        c.name = QStringLiteral("Team");
        bar.setConversation(c);
        bar.tapHeader();
        QCOMPARE(went, QStringList{"/dashboard/messenger/c1/settings"});
        // The bar is given the changed conversation again: editing the local copy alone does not
        // reach it.
        c.isMuted = true;
        bar.setConversation(c);
        QCOMPARE(bar.menuButton()->glyph(), char32_t(0xE04F));
    }

    // Compares nothing: it writes one picture per look for a person to view. It is skipped when
    // ZORVA_SCREENSHOTS is unset or empty, so a normal run leaves no pictures.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only on request");
        ui_.forEachLook([&](ThemeMode mode, const QString& look) {
            QWidget host;
            ThemeController::attach(&host, mode);
            auto* column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            ChatSearch search([](int) {});
            // The searching bar has a ChatSearch of its own, so entering the search does not
            // switch the other three bars, which share the first one.
            ChatSearch search2([](int) {});
            std::vector<MessageEntity> list{msg("report"), msg("the report is ready")};
            ChatAppBar::Hooks hooks;
            hooks.onSearchText = [&](const QString& t) { search2.perform(t, list); };
            auto* direct = new ChatAppBar(std::nullopt, search, {}, &host);
            ConversationEntity d = conv("DIRECT");
            d.otherUserName = QStringLiteral("Anna Petrova");
            d.otherUserStatus = QStringLiteral("At the office");
            direct->setConversation(d);
            column->addWidget(direct);
            auto* group = new ChatAppBar(QStringLiteral("Design"), search, {}, &host);
            ConversationEntity g = conv("GROUP");
            g.name = QStringLiteral("Product team");
            g.participantCount = 8;
            group->setConversation(g);
            column->addWidget(group);
            auto* saved = new ChatAppBar(std::nullopt, search, {}, &host);
            saved->setConversation(conv("SAVED"));
            column->addWidget(saved);
            auto* searching = new ChatAppBar(std::nullopt, search2, hooks, &host);
            searching->setConversation(d);
            column->addWidget(searching);
            search2.enter();
            searching->searchField()->setText(QStringLiteral("report"));
            column->addWidget(new ConnectivityBanner(&host));
            column->addWidget(new MuteDurationSheet([](std::optional<int>) {}, &host));
            host.resize(560, 560);
            // The look is part of the picture's name, which keeps the pictures of different looks
            // apart.
            LocalizedRoot::savePicture(host, "chat_header_" + look);
        });
    }
};

// Creates the application object before the test object, which is needed because ui_ holds a
// widget. The .moc file below is included because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(ChatHeaderTest)
#include "chat_header_test.moc"
