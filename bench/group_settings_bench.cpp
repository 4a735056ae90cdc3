// Group settings of a group with 5,000 members at 480 x 800: the first paint of the page, and a
// rebuild with a repaint when the state changes (the mute switch); then 1,000 "new_message" events
// spread over the 200 topics of a topic list. Prints, never fails; a 60 Hz frame lasts 16.7 ms.

#include "app/core/testing/fake_clock.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/domain/groups_repository.h"
#include "app/features/groups/domain/topics_repository.h"
#include "app/features/groups/presentation/screens/group_settings_screen.h"
#include "app/features/groups/presentation/screens/topics_list_screen.h"
#include "app/features/groups/presentation/widgets/topics_model.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace zorva;

namespace {

// Puts the real GroupsBloc, GroupSettingsScreen and TopicsListScreen on top of in-memory data, so
// the timings contain no network. Members supplies the member list through the bloc, Topics
// supplies the topic rows, and Messenger holds the one group and emits the signals that stand for
// outside changes. The two screens are measured one after the other in the same window: the first
// is deleted before the second is built. Both loads are waited for before the work that depends on
// them is timed.
class Members final : public GroupsRepository {
public:
    // Builds the list once, up front, so that a load only copies it. Member 0 is "me" and the
    // owner; that test comes first because 0 is also a multiple of 50. With 5,000 members, 50, 100
    // and so on up to 4,950 make 99 admins, which leaves 4,900 plain members.
    explicit Members(int count)
    {
        const QStringList names = {"Anna", "Boris", "Vera", "Gleb", "Dina", "Egor", "Zoya", "Ilya", "Kira", "Lev"};
        for (int i = 0; i < count; ++i) {
            GroupMemberEntity m;
            m.id = QStringLiteral("m%1").arg(i);
            m.userId = i == 0 ? QStringLiteral("me") : QStringLiteral("u%1").arg(i);
            m.role = i == 0   ? GroupMemberEntity::kOwner
                : i % 50 == 0 ? GroupMemberEntity::kAdmin
                              : GroupMemberEntity::kMember;
            m.firstName = names[i % names.size()];
            m.lastName = QStringLiteral("Member %1").arg(i);
            m.username = QStringLiteral("user%1").arg(i);
            members_.push_back(m);
        }
    }
    QCoro::Task<ConversationEntity> createGroup(QString, QStringList) override { co_return ConversationEntity{}; }
    // Returns a copy, so the caller may change its list without touching the one kept here.
    QCoro::Task<std::vector<GroupMemberEntity>> members(QString) override { co_return members_; }
    QCoro::Task<> addMembers(QString, QStringList) override { co_return; }
    QCoro::Task<> removeMember(QString, QString) override { co_return; }
    QCoro::Task<> changeRole(QString, QString, QString) override { co_return; }
    QCoro::Task<> update(QString, GroupInfoChange) override { co_return; }
    QCoro::Task<> leave(QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    std::vector<GroupMemberEntity> members_;
};

class Topics final : public TopicsRepository {
public:
    // Gives the same 200 topics for any group. Their ids, "t0" to "t199", have to match the
    // topicId values that main puts in its messages, and main waits for exactly this number of
    // rows.
    QCoro::Task<std::vector<Topic>> list(QString) override
    {
        std::vector<Topic> topics;
        for (int i = 0; i < 200; ++i) {
            Topic t;
            t.id = QStringLiteral("t%1").arg(i);
            t.title = QStringLiteral("Topic %1").arg(i);
            topics.push_back(t);
        }
        co_return topics;
    }
    QCoro::Task<Topic> create(QString, QString, QString) override { co_return Topic{}; }
    QCoro::Task<> remove(QString) override { co_return; }
};

class Messenger final : public GroupsMessenger {
public:
    // Public so that main can change it in place. conversation() returns a copy of it whatever id
    // is asked for, so a change becomes visible to a reader at its next call, usually after
    // announce().
    ConversationEntity group;
    std::optional<ConversationEntity> conversation(const QString&) const override { return group; }
    std::optional<QString> currentUserId() const override { return QStringLiteral("me"); }
    std::vector<UserSearchEntity> searchResults() const override { return {}; }
    void searchUsers(const QString&) override {}
    void mute(const QString&) override {}
    void unmute(const QString&) override {}
    void reloadConversations() override {}
    // Directly connected slots run before the emit returns, so their work falls inside the
    // caller's timing.
    void announce() { emit changed(); }
    void deliver(const MessageEntity& m) { emit messageArrived(m); }
};

// Reads the timer without stopping it, so repeated calls on one timer give growing, cumulative
// figures.
double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    AppFonts::ensureLoaded();
    FakeClock clock;
    Members repository(5000);
    GroupsFeed feed;
    GroupsBloc groups(repository, feed);
    Messenger messenger;
    messenger.group.id = QStringLiteral("g");
    messenger.group.type = ConversationEntity::kGroup;
    messenger.group.name = QStringLiteral("Big team");
    messenger.group.myRole = QStringLiteral("OWNER");
    groups.add(LoadGroupMembers{QStringLiteral("g")});
    // The members must be in the bloc before the page is built, or the first paint would show a
    // page without them. If they do not arrive within the wait, the program ends with 1.
    if (!QTest::qWaitFor([&] { return groups.state().groupMembers.count(QStringLiteral("g")) == 1; }))
        return 1;

    QWidget root;
    root.resize(480, 800);
    ThemeController::attach(&root, ThemeMode::Light);
    (new LocalizationScope(&root))->setLocale(QStringLiteral("en"));
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    root.show();
    QCoreApplication::processEvents();

    QElapsedTimer first;
    // Covers building the screen, adding it to the layout and the grab, which renders the whole
    // window at once without waiting for a paint event.
    first.start();
    auto* screen = new GroupSettingsScreen(QStringLiteral("g"), messenger, groups, {}, &root);
    layout->addWidget(screen);
    root.grab();
    std::printf("group settings, 5000 members: first paint %.2f ms\n", ms(first));

    double worst = 0;
    double total = 0;
    for (int i = 0; i < 20; ++i) {
        // Flipped before each announcement, so every round carries a real change of state. After
        // 20 flips the group is back to unmuted or muted as it began.
        messenger.group.isMuted = !messenger.group.isMuted;
        QElapsedTimer t;
        t.start();
        messenger.announce();
        root.grab();
        worst = std::max(worst, ms(t));
        total += ms(t);
    }
    std::printf("group settings, 5000 members: rebuild and repaint on a state change %.2f ms (worst %.2f ms)\n",
                total / 20, worst);
    // Removes the page from the layout and from the messenger's signals; otherwise it would share
    // the window with the topic list and could react to the messages delivered below.
    delete screen;

    Topics topics;
    auto* list =
        new TopicsListScreen(QStringLiteral("g"), QStringLiteral("Big team"), topics, messenger, clock, {}, &root);
    layout->addWidget(list);
    // Messages for topics that are not loaded yet would not measure an update of existing rows, so
    // the burst waits for all 200.
    if (!QTest::qWaitFor([&] { return list->model()->rowCount() == 200; }))
        return 1;
    // Paints the list once before the burst, so its first paint is not counted in the repaint
    // figure.
    root.grab();
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 1000; ++i) {
        MessageEntity m;
        m.id = QStringLiteral("x%1").arg(i);
        m.conversationId = QStringLiteral("g");
        // Goes round the topics in turn, so each gets five messages: "t0" receives x0, x200, x400,
        // x600 and x800.
        m.topicId = QStringLiteral("t%1").arg(i % 200);
        m.senderId = QStringLiteral("u1");
        m.senderName = QStringLiteral("Anna Member");
        m.content = QStringLiteral("message %1").arg(i);
        m.sentAt = clock.now();
        messenger.deliver(m);
    }
    // Read before the grab. No events are processed during the burst, so this counts only work
    // done inside the deliver calls; anything the screen puts off to the event loop is left out.
    // The second figure printed comes from the same running timer and therefore includes this one.
    const double applied = ms(burst);
    root.grab();
    std::printf("topics, 1000 new messages over 200 topics: applied in %.2f ms, with the repaint %.2f ms\n", applied,
                ms(burst));
    return 0;
}
