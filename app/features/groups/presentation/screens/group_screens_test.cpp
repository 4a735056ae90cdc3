/*
 * Drives the group pages through their own widgets and checks what the dev server received, what
 * the groups state holds and where the navigator was sent. A test seeds users and a group on the
 * server, shows a screen in a shared root widget, waits until the members are loaded, then clicks,
 * types or calls the screen. Requests are read back from the server's journal, so tests that count
 * them clear it first or look at one exact path. Answers come back asynchronously, so their
 * effects are awaited with the QTRY macros, while an assertion without waiting marks something
 * that must hold at once. File dialogs are replaced by a stub that answers immediately with paths
 * set beforehand.
 */
#include "app/core/platform/image_picker.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/groups/data/group_avatar_upload.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/groups_module.h"
#include "app/features/groups/presentation/screens/add_group_members_screen.h"
#include "app/features/groups/presentation/screens/create_group_screen.h"
#include "app/features/groups/presentation/screens/group_settings_screen.h"
#include "app/features/groups/presentation/screens/groups_screens_test_support.h"
#include "app/features/groups/presentation/widgets/group_members_model.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using group_roles::Control;

// The role table has a column of this type, and QTest stores and fetches columns through Qt's
// meta-type system. The declaration has to come before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(QList<zorva::group_roles::Control>)

namespace {

// Answers every open dialog with the paths it was given.
class PickedFiles final : public engine::FileDialogsPlugin {
public:
    // Set this before the tap that opens the dialog, because the reply is given inside that call.
    // An empty list picks nothing.
    QStringList answer;
    // The options of each open dialog in call order. init() does not clear it and the object is
    // shared by the tests, so a test that counts entries clears it first.
    QList<engine::FileDialogOptions> asked;
    void openFiles(const engine::FileDialogOptions& options, std::function<void(QStringList)> done) override
    {
        asked << options;
        // The callback runs before openFiles returns, so the caller must already be prepared for
        // its result.
        done(answer);
    }
    void saveFile(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
    void chooseDirectory(const engine::FileDialogOptions&, std::function<void(QStringList)> done) override { done({}); }
};

// Searches the whole tree below `root` and matches both object name and type. It gives null when
// either differs, and most callers dereference the result directly, so a renamed widget crashes
// the test instead of failing a check.
template <typename T> T* named(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Clicks the option or button `name` of the sheet that shows now.
bool tapInSheet(QWidget* root, const char* name)
{
    // A sheet that is still sliding away is found here too. Tests that open a second sheet
    // therefore wait until none is left, or the tap could land in the old one.
    BottomSheet* sheet = root->findChild<BottomSheet*>();
    if (!sheet)
        return false;
    auto* button = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button)
        return false;
    // click() does nothing on a disabled button, yet the result is still true: it says that the
    // button was found, not that it acted.
    button->click();
    return true;
}

// Gives an empty string when no bar shows, so a comparison with QString() checks that nothing was
// announced.
QString barText(QWidget* screen)
{
    TransientBar* bar = TransientBar::current(screen);
    return bar ? bar->text() : QString();
}

}  // namespace

// Group creation, a group's settings by role, its avatar and its new members, over the real
// messenger and groups state holders and the dev server.
class GroupScreensTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;
    // Built anew for each test. The messenger is made over this rig's bloc and events, and the
    // screens refer to both, so the rig has to be the last of them to go.
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<GroupsMessenger> messenger_;
    std::unique_ptr<QWidget> root_;
    // Attached to root_ by raw pointer. It stays alive through cleanup() and is replaced in init()
    // only after the old root_ is gone.
    std::unique_ptr<RecordingNavigator> navigator_;
    PickedFiles dialogs_;
    QTemporaryDir files_;

    // Creates an account on the dev server and keeps only its id. Such users can be searched for
    // and seeded into groups, but have no connection of their own here.
    QString user(const QString& first, const QString& last, const QString& username)
    {
        return fx_.server.mintTokens({}, {{"firstName", first}, {"lastName", last}, {"username", username}}).userId;
    }
    // `members` maps a user id to a role, so one id can hold only one role. The group is written
    // through the server's test route, with no event sent to the app's state holders; the new
    // conversation's id is the first in the answer.
    QString seedGroup(const QJsonObject& members, const QString& name = QStringLiteral("Team"))
    {
        const QJsonObject group{{"type", "GROUP"}, {"name", name}, {"members", members}};
        const QJsonObject body{{"conversations", QJsonArray{group}}};
        return fx_.server.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
    }
    // The JSON bodies of the requests `method` made to `path`.
    QList<QJsonObject> bodies(const QString& method, const QString& path)
    {
        // The path is compared exactly, so a request to a group's "/mute" or "/members" is not
        // counted as one to the group itself. A request without a JSON object as its body gives an
        // empty object, and still counts.
        QList<QJsonObject> found;
        for (const QJsonValue& entry : fx_.server.journal(path))
            if (entry.toObject().value("method").toString() == method
                && entry.toObject().value("path").toString() == path)
                found << entry.toObject().value("body").toObject();
        return found;
    }
    template <typename Screen> Screen* show(Screen* screen)
    {
        root_->layout()->addWidget(screen);
        root_->show();
        // Lets the pending show and layout events run, so visibility checks right after this call
        // see a page that is really on screen.
        QCoreApplication::processEvents();
        return screen;
    }
    // Opens the page with its outside services bound to the fixture: pictures come from dialogs_,
    // uploads go through the rig's HTTP client and time is the fixture's clock.
    GroupSettingsScreen* openSettings(const QString& id)
    {
        GroupSettingsScreen::Services services;
        services.picker = std::make_shared<ImagePicker>(&dialogs_);
        // The upload callback keeps this raw pointer. It stays valid because cleanup() destroys
        // root_, and the screen with it, before rig_.
        DioClient* dio = rig_->dio.get();
        services.uploadAvatar = [dio](QByteArray jpeg) { return uploadGroupAvatar(*dio, std::move(jpeg)); };
        services.clock = &fx_.clock;
        auto* screen = show(new GroupSettingsScreen(id, *messenger_, *rig_->groups, std::move(services), root_.get()));
        return screen;
    }
    // Waits until the messenger lists `id` and its members are loaded.
    bool listed(const QString& id, int members)
    {
        // Only the conversation list is requested here; the wait then covers the members as well.
        // Both are needed, since the page's role and rows depend on them.
        rig_->bloc->add(LoadConversations{});
        return QTest::qWaitFor([&] {
            const auto& all = rig_->groups->state().groupMembers;
            // The order matters: count() guards at(), which must not be asked for an id that has
            // not been loaded. The exact size is compared so that a partial list does not end the
            // wait. On a timeout the result is false, which is why callers wrap it in QVERIFY.
            return messenger_->conversation(id) && all.count(id) && int(all.at(id).size()) == members;
        });
    }

private slots:
    // A failure here makes QTest skip the test functions, so a server that cannot start is
    // reported once, with its own error text.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    void init()
    {
        // The server is emptied before the new rig connects, so users, groups and journal entries
        // of the previous test cannot reach this one.
        QVERIFY(fx_.reset());
        rig_ = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*rig_, fx_.me));
        messenger_ = makeGroupsMessenger(*rig_->bloc, rig_->messengerEvents);
        root_ = std::make_unique<QWidget>();
        root_->resize(720, 900);
        auto* layout = new QVBoxLayout(root_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Theme, locale and navigator are attached to the root before a screen is put into it. The
        // locale is fixed to English because the tests compare visible texts word by word.
        ThemeController::attach(root_.get(), ThemeMode::Light);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        // A new recorder for each test, so checks such as gone.size() == 1 count from zero.
        navigator_ = std::make_unique<RecordingNavigator>();
        Navigator::attach(root_.get(), navigator_.get());
        dialogs_.answer.clear();
    }
    void cleanup()
    {
        // The order follows the references: the screens use the messenger and the groups bloc, and
        // the messenger uses the rig's bloc. Releasing the rig first would leave the others
        // pointing at destroyed objects.
        root_.reset();
        messenger_.reset();
        rig_.reset();
    }

    // Follows the whole path from search to chat: one character must not search, two must, the
    // picks keep their order, the name is trimmed, and the new id is consumed once the page has
    // moved on.
    void createsAGroupAndLandsInItsChat()
    {
        const QString ann = user("Ann", "Zed", "annz");
        const QString bob = user("Bob", "Zed", "bobz");
        auto* screen = show(new CreateGroupScreen(*messenger_, *rig_->groups, nullptr, root_.get()));
        fx_.server.clearJournal();
        QTest::keyClicks(screen->searchField(), "Z");
        // Gives an unwanted request time to reach the server; without the pause the zero below
        // would prove nothing.
        QTest::qWait(50);
        QCOMPARE(fx_.server.journal("/messenger/users/search").size(), 0);
        QTest::keyClicks(screen->searchField(), "e");
        QTRY_COMPARE(screen->resultRows().size(), 2);
        // "Ze" is one request in total, which shows that the first letter was not sent late
        // either.
        QCOMPARE(fx_.server.journal("/messenger/users/search").size(), 1);

        // Looks the row up again for each click instead of keeping pointers, since the page may
        // rebuild its rows between clicks.
        const auto row = [&](const QString& title) -> QAbstractButton* {
            for (auto* r : screen->resultRows())
                if (r->titleText() == title)
                    return r;
            return nullptr;
        };
        QVERIFY(!screen->nextButton()->isVisible());
        // The clicks pick Ann, pick Bob, drop Ann and pick her again. The selection goes from
        // [Ann] to [Ann, Bob], [Bob] and at last [Bob, Ann], so Bob is first and Ann appears once.
        row("Ann Zed")->click();
        row("Bob Zed")->click();
        row("Ann Zed")->click();
        row("Ann Zed")->click();
        QCOMPARE(screen->selection().size(), size_t(2));
        QCOMPARE(screen->selection()[0].id, bob);
        QCOMPARE(screen->chips().size(), 2);
        QVERIFY(screen->nextButton()->isVisible());
        QCOMPARE(screen->nextButton()->text(), QStringLiteral("Next (2 selected)"));

        screen->nextButton()->click();
        QVERIFY(screen->isNameStep());
        // A name of spaces only counts as empty, so the group cannot be created with it.
        QTest::keyClicks(screen->nameField(), "   ");
        QVERIFY(!screen->createButton()->isEnabled());
        screen->nameField()->setText("  Design  ");
        QVERIFY(screen->createButton()->isEnabled());
        screen->createButton()->click();

        QTRY_COMPARE(navigator_->gone.size(), 1);
        const QList<QJsonObject> sent = bodies("POST", "/messenger/conversations/group");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("name").toString(), QStringLiteral("Design"));
        // The server gets the ids in the order they were picked, the same Bob, Ann order as the
        // selection above.
        QCOMPARE(sent[0].value("participantIds").toArray(), (QJsonArray{bob, ann}));
        QVERIFY(navigator_->gone[0].startsWith("/dashboard/messenger/"));
        // The id that led to the chat must be cleared from the shared state, or another create
        // page over the same bloc could follow it again.
        QVERIFY(!rig_->groups->state().newConversationId);
    }

    void settingsShowWhatTheRoleAllows_data()
    {
        // Each row gives the user's own role, the controls that must show (the others must be
        // hidden) and the names of the members this role may manage, in alphabetical order.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QList<Control>>("shown");
        QTest::addColumn<QStringList>("manageable");
        using C = Control;
        const QList<C> everything{C::AvatarChange, C::NameChange,    C::DescriptionChange,
                                  C::AddMembers,   C::ManageMembers, C::SettingsCard,
                                  C::MediaAndMute, C::LeaveGroup,    C::DeleteGroup};
        // An admin differs from the owner in one control only, deleting the group, and in not
        // managing other admins or the owner.
        QList<C> admin = everything;
        admin.removeOne(C::DeleteGroup);
        QTest::newRow("owner") << "OWNER" << everything << QStringList{"Adam Admin", "Mia Member"};
        QTest::newRow("admin") << "ADMIN" << admin << QStringList{"Mia Member"};
        QTest::newRow("member") << "MEMBER" << QList<C>{C::MediaAndMute, C::LeaveGroup} << QStringList{};
        // A role the app does not know falls back to the least rights, those of a plain member.
        QTest::newRow("unknown role") << "READER" << QList<C>{C::MediaAndMute, C::LeaveGroup} << QStringList{};
    }
    void settingsShowWhatTheRoleAllows()
    {
        QFETCH(QString, role);
        QFETCH(QList<Control>, shown);
        QFETCH(QStringList, manageable);
        // In the owner row the user is the owner; in the others Olga takes that place, so the
        // group has one owner in each case.
        const QString owner = role == "OWNER" ? fx_.me.userId : user("Olga", "Owner", "olga");
        QJsonObject members{{owner, "OWNER"}, {user("Mia", "Member", "mia"), "MEMBER"}};
        if (role != "ADMIN")
            members.insert(user("Adam", "Admin", "adam"), "ADMIN");
        // Inserting an id that is already there replaces its role, so in the owner row this adds
        // nobody. The groups have 3 members for OWNER (the user, Mia, Adam) and for ADMIN (Olga,
        // Mia, the user), and 4 for MEMBER and READER.
        members.insert(fx_.me.userId, role);
        const QString id = seedGroup(members);
        GroupSettingsScreen* screen = openSettings(id);
        const int count = int(members.size());
        QVERIFY(listed(id, count));
        QTRY_COMPARE(screen->myRole(), role);
        // Goes through the controls one by one, so a control that shows without being listed fails
        // as well as one that is missing. The message is the control's number.
        for (const Control c : {Control::AvatarChange, Control::NameChange, Control::DescriptionChange,
                                Control::AddMembers, Control::ManageMembers, Control::SettingsCard,
                                Control::MediaAndMute, Control::LeaveGroup, Control::DeleteGroup})
            QVERIFY2(screen->showsControl(c) == shown.contains(c), qPrintable(QString::number(int(c))));
        QStringList rows;
        for (int row : screen->manageableRows())
            rows << screen->membersModel()->data(screen->membersModel()->index(row)).toString();
        // Sorted because the order of the rows is not what is tested; the expected names are
        // written in sorted order.
        rows.sort();
        QCOMPARE(rows, manageable);
        QCOMPARE(named<QLabel>(screen, "membersHeading")->text(), QStringLiteral("Members (%1)").arg(count));
        QCOMPARE(named<QLabel>(screen, "participantsChip")->text(),
                 count == 1 ? QStringLiteral("1 participant") : QStringLiteral("%1 participants").arg(count));
        // The media row waits for its opener.
        QVERIFY(named<QWidget>(screen, "mediaTile")->isHidden());
    }

    // The group's name and its members' names are other users' text: shown without their controls.
    void settingsShowHostileNamesHonestly_data() { testing::addHostileNameRows(); }
    void settingsShowHostileNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        // The same text is used as a member's first name and as the group's name, so one run
        // covers both the heading and the member list.
        const QString member = fx_.server.mintTokens({}, {{"firstName", written}, {"username", "eve"}}).userId;
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}, {member, "MEMBER"}}, written);
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 2));
        QTRY_COMPARE(named<QLabel>(screen, "groupName")->text(), shown);
        QListView* view = screen->membersView();
        QAbstractItemModel* members = view->model();
        // The rows have no widgets of their own, so the delegate is made to paint them and the
        // painted text is collected. That checks what a reader would see, not what the model
        // holds. The rectangle is only a row large enough to paint in.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.rect = QRect(0, 0, 600, 64);
        QString painted;
        for (int i = 0; i < members->rowCount(); ++i)
            painted += testing::PaintedText::of(
                [&](QPainter& p) { view->itemDelegate()->paint(&p, option, members->index(i, 0)); });
        QVERIFY2(testing::showsHonestly(painted, shown), qPrintable(painted));
    }

    // Takes one group through its settings in sequence. The steps depend on each other: the PATCH
    // bodies are counted from the start, and the member rows change along the way.
    void settingsChangesReachTheServer()
    {
        const QString mia = user("Mia", "Member", "mia");
        const QString adam = user("Adam", "Admin", "adam");
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}, {mia, "MEMBER"}, {adam, "ADMIN"}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 3));
        const QString group = "/messenger/conversations/" + id;

        auto* topics = named<ToggleSwitch>(screen, "topicsSwitch");
        topics->click();
        // The switch shows the state, not the tap.
        QVERIFY(!topics->isChecked());
        // The whole list is compared, so the tap must cause exactly one PATCH, and that one
        // carries only the changed field.
        QTRY_COMPARE(bodies("PATCH", group), (QList<QJsonObject>{{{"topicsEnabled", true}}}));
        QTRY_VERIFY(topics->isChecked());

        screen->showAutoDeletePicker();
        QVERIFY(tapInSheet(root_.get(), "autoDelete0"));
        // The topics change was the first PATCH to this path, so the auto-delete choice is the
        // second, at index 1. Zero days is sent as a real value and not left out.
        QTRY_COMPARE(bodies("PATCH", group).size(), 2);
        QCOMPARE(bodies("PATCH", group)[1], (QJsonObject{{"autoDeleteDays", 0}}));

        named<ToggleSwitch>(screen, "muteSwitch")->click();
        // Muting is a POST with no fields, so the expected body is an empty object.
        QTRY_COMPARE(bodies("POST", group + "/mute"), (QList<QJsonObject>{QJsonObject{}}));
        QTRY_VERIFY(named<ToggleSwitch>(screen, "muteSwitch")->isChecked());

        // Finds a member's present row by user id, or -1. Ask again before each use, because a
        // removal or a reload may move the rows.
        const auto rowOf = [&](const QString& userId) {
            for (int i = 0; i < screen->membersModel()->rowCount(); ++i)
                if (screen->membersModel()->member(i).userId == userId)
                    return i;
            return -1;
        };
        // The picker's sheet is still sliding away for a moment after its tap.
        QTRY_VERIFY(!root_->findChild<BottomSheet*>());
        screen->showChangeRoleSheet(rowOf(mia));
        // The sheet offers only the role the member does not have: Mia is a plain member, so she
        // can be made admin but not member.
        QVERIFY(root_->findChild<BottomSheet*>()->findChild<QAbstractButton*>("makeAdmin"));
        QVERIFY(!root_->findChild<BottomSheet*>()->findChild<QAbstractButton*>("makeMember"));
        QVERIFY(tapInSheet(root_.get(), "makeAdmin"));
        QTRY_COMPARE(bodies("PATCH", group + "/members/" + mia + "/role"),
                     (QList<QJsonObject>{QJsonObject{{"role", "ADMIN"}}}));

        QTRY_VERIFY(!root_->findChild<BottomSheet*>());
        screen->showChangeRoleSheet(rowOf(adam));
        QVERIFY(tapInSheet(root_.get(), "removeMember"));
        // Removing takes two taps, the choice and then a confirmation in a sheet that may not be
        // up yet, so the second tap is retried.
        QTRY_VERIFY(tapInSheet(root_.get(), "sheetConfirm"));
        QTRY_COMPARE(fx_.server.journal(group + "/members/" + adam).size(), 1);
        // The list goes from 3 rows to 2 once the removal has taken effect; Mia's role change
        // leaves the count alone.
        QTRY_COMPARE(screen->membersModel()->rowCount(), 2);

        QTRY_VERIFY(!root_->findChild<BottomSheet*>());
        screen->confirmLeaveGroup();
        QVERIFY(tapInSheet(root_.get(), "sheetConfirm"));
        // Home opens before the server answers.
        QCOMPARE(navigator_->gone, QStringList{"/dashboard/messenger"});
        QTRY_COMPARE(fx_.server.journal(group + "/leave").size(), 1);
    }

    // A role change the server refuses (only the owner makes an admin) leaves the list as it was.
    void aRefusedRoleChangeLeavesTheList()
    {
        const QString mia = user("Mia", "Member", "mia");
        const QString id =
            seedGroup({{user("Olga", "Owner", "olga"), "OWNER"}, {fx_.me.userId, "ADMIN"}, {mia, "MEMBER"}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 3));
        // The event goes straight to the groups bloc, past the role sheet, so that the refusal
        // comes from the server and not from a hidden button.
        rig_->groups->add(ChangeGroupRole{id, mia, "ADMIN"});
        QTRY_COMPARE(fx_.server.journal("/messenger/conversations/" + id + "/members/" + mia + "/role").size(), 1);
        // The journal shows that the request arrived, not that its answer was handled. The pause
        // gives the refusal time to come back, or the old list would be seen simply because
        // nothing had happened yet.
        QTest::qWait(100);
        QCOMPARE(screen->membersModel()->rowCount(), 3);
        for (int i = 0; i < screen->membersModel()->rowCount(); ++i)
            if (screen->membersModel()->member(i).userId == mia)
                QCOMPARE(screen->membersModel()->member(i).role, QStringLiteral("MEMBER"));
    }

    void anAvatarIsShrunkUploadedAndSet_data()
    {
        // `kind` chooses the file and the server's answer, `uploaded` says whether the file should
        // reach the server at all, and `bar` is how the shown message must begin.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("bar");
        QTest::newRow("picture") << "png" << true << "Group avatar updated";
        // In words: no exception's text reaches the bar.
        QTest::newRow("answer without fileUrl") << "png-no-url" << true << "An error occurred";
        // The file cannot be read as an image, so the flow ends before a request is made.
        QTest::newRow("not a picture") << "text" << false << "An error occurred";
    }
    void anAvatarIsShrunkUploadedAndSet()
    {
        QFETCH(QString, kind);
        QFETCH(bool, uploaded);
        QFETCH(QString, bar);
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 1));
        // The text file also ends in .png, so it is the content that has to be rejected and not
        // the name.
        const QString path = files_.filePath(kind == "text" ? "notes.png" : "photo.png");
        if (kind == "text") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a picture");
        } else {
            QImage picture(1600, 900, QImage::Format_ARGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(path));
        }
        // The upload itself succeeds with 200 but the answer has no address for the picture, so
        // there is nothing to set on the group.
        if (kind == "png-no-url")
            fx_.server.scriptAnswer("/messenger/files", 200, QJsonObject{{"fileName", "x"}});
        // Has to be set before the gallery is chosen, since the dialog stub replies at once.
        dialogs_.answer = {path};
        fx_.server.clearJournal();

        // The upload waits for a choice in its sheet, so it is started without waiting for it and
        // the test goes on to make that choice.
        startDetached(screen->uploadAvatar(), QStringLiteral("[test]"));
        QTRY_VERIFY(tapInSheet(root_.get(), "sourceGallery"));
        QTRY_VERIFY(barText(screen).startsWith(bar));
        QTRY_VERIFY(!screen->isUploading());
        QCOMPARE(fx_.server.journal("/messenger/files").size(), uploaded ? 1 : 0);
        const QList<QJsonObject> patches = bodies("PATCH", "/messenger/conversations/" + id);
        // In both failing cases the group must keep its old avatar: no PATCH may follow.
        if (kind != "png") {
            QCOMPARE(patches.size(), 0);
            return;
        }
        QTRY_COMPARE(bodies("PATCH", "/messenger/conversations/" + id).size(), 1);
        const QString url = bodies("PATCH", "/messenger/conversations/" + id)[0].value("avatarUrl").toString();
        QVERIFY2(url.endsWith("/group_avatar.jpg"), qPrintable(url));
        // Only the path of the returned address is used, to fetch the stored file back from the
        // same dev server.
        const DevServer::Reply stored = fx_.server.request("GET", QUrl(url).path());
        QBuffer buffer;
        buffer.setData(stored.body);
        QImageReader reader(&buffer);
        // The format is read from the stored bytes, so this proves that the PNG was re-encoded and
        // not merely renamed to .jpg.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        // The longer side is reduced to 512 and the ratio kept: 1600 x 900 times 0.32 is 512 x
        // 288.
        QCOMPARE(image.size(), QSize(512, 288));
    }

    // The dialog's filter is named in the reader's language.
    void theGalleryFilterReadsInTheReadersLanguage()
    {
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 1));
        // Changed after the page was built, so the filter's label must be looked up when the
        // dialog opens and not when the screen is made.
        LocalizationScope::of(root_.get())->setLocale(QStringLiteral("ru"));
        dialogs_.asked.clear();
        dialogs_.answer = {};
        startDetached(screen->uploadAvatar(), QStringLiteral("[test]"));
        QTRY_VERIFY(tapInSheet(root_.get(), "sourceGallery"));
        QTRY_COMPARE(dialogs_.asked.size(), 1);
        LocalizationScope::of(root_.get())->setLocale(QStringLiteral("en"));
        // value(0) gives an empty filter when the list has none, so a missing filter fails the
        // comparison instead of reading out of range.
        QCOMPARE(dialogs_.asked.first().filters.value(0).label, QStringLiteral("Изображения"));
    }

    void closingTheSourceSheetChangesNothing()
    {
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 1));
        fx_.server.clearJournal();
        startDetached(screen->uploadAvatar(), QStringLiteral("[test]"));
        BottomSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = root_->findChild<BottomSheet*>()));
        QCOMPARE(named<QLabel>(sheet, "sheetTitle")->text(), QStringLiteral("Profile Photo"));
        // No camera here: its choice is disabled and says why; a tap on it does nothing.
        auto* camera = named<QAbstractButton>(sheet, "sourceCamera");
        QVERIFY(!camera->isEnabled());
        QCOMPARE(named<QLabel>(camera, "optionDescription")->text(), QStringLiteral("No camera found"));
        // The tap finds the button but a disabled one ignores click(), so the sheet must still be
        // there after the pause.
        QVERIFY(tapInSheet(root_.get(), "sourceCamera"));
        QTest::qWait(50);
        QVERIFY(root_->findChild<BottomSheet*>());
        // Closing without a choice ends the flow quietly: no upload in progress, no message and no
        // request.
        sheet->close();
        QTest::qWait(50);
        QVERIFY(!screen->isUploading());
        QCOMPARE(barText(screen), QString());
        QCOMPARE(fx_.server.journal("/messenger/files").size(), 0);
    }

    void addingMembersSkipsMembersAndKeepsPicks()
    {
        const QString ann = user("Ann", "Zed", "annz");
        const QString bob = user("Bob", "Zed", "bobz");
        const QString carl = user("Carl", "Yu", "carly");
        const QString id = seedGroup({{fx_.me.userId, "OWNER"}, {ann, "MEMBER"}});
        // The members are loaded before the page opens, so it can already tell that Ann belongs to
        // the group.
        rig_->groups->add(LoadGroupMembers{id});
        QTRY_COMPARE(rig_->groups->state().groupMembers.count(id), size_t(1));
        auto* screen = show(new AddGroupMembersScreen(id, *messenger_, *rig_->groups, nullptr, root_.get()));
        QTest::keyClicks(screen->searchField(), "Zed");
        // "Zed" fits Ann and Bob, but Ann is a member already, so only Bob is offered.
        QTRY_COMPARE(screen->resultRows().size(), 1);
        QCOMPARE(screen->resultRows()[0]->titleText(), QStringLiteral("Bob Zed"));
        QVERIFY(screen->addAction()->isHidden());
        screen->resultRows()[0]->click();
        QVERIFY(!screen->addAction()->isHidden());
        // A second search replaces the results; Bob is no longer listed but must stay picked.
        screen->searchField()->setText("Yu");
        // The title is checked along with the count, because Bob's old result is also a single row
        // and would satisfy the count alone.
        QTRY_VERIFY(screen->resultRows().size() == 1 && screen->resultRows()[0]->titleText() == "Carl Yu");
        screen->resultRows()[0]->click();
        screen->add();
        // Checked without waiting: the page closes at once and does not stay open for the server's
        // answer.
        QCOMPARE(navigator_->calls, QStringList{"pop"});
        // Both picks arrive in one request, in the order they were made, although they came from
        // different searches.
        QTRY_COMPARE(bodies("POST", "/messenger/conversations/" + id + "/members"),
                     (QList<QJsonObject>{{{"userIds", QJsonArray{bob, carl}}}}));
    }

    // Not a check: the pages and sheets as a user meets them, saved for looking at.
    void lookAtThePages()
    {
        // An empty value counts as unset, so ordinary runs skip this and only a run that asks for
        // pictures takes them.
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("ZORVA_SCREENSHOTS is not set");
        const QString ann = user("Anna", "Smirnova", "anna_s");
        const QString boris = user("Boris", "Petrov", "boris_p");
        user("Vera", "Petrova", "vera_p");
        auto* create = show(new CreateGroupScreen(*messenger_, *rig_->groups, nullptr, root_.get()));
        QTest::keyClicks(create->searchField(), "Pe");
        QTRY_VERIFY(create->resultRows().size() >= 2);
        create->resultRows()[0]->click();
        snapGroupsWindow(root_.get(), "create_group_pick");
        create->nextButton()->click();
        create->nameField()->setText("Weekend trip");
        snapGroupsWindow(root_.get(), "create_group_name");
        // Deleting the page also takes it out of the root's layout; otherwise the next screen
        // would share the window with it.
        delete create;

        const QString id = seedGroup(
            {{fx_.me.userId, "OWNER"}, {ann, "ADMIN"}, {boris, "MEMBER"}, {user("Gleb", "Orlov", ""), "MEMBER"}},
            "Design team");
        // Sets the description directly on the server in the user's name, before the settings page
        // opens, so the page loads with it.
        fx_.server.request("PATCH", "/messenger/conversations/" + id,
                           {{"description", "Mock-ups, reviews and the release plan"}},
                           {{"Authorization", "Bearer " + fx_.me.accessToken.toUtf8()}});
        GroupSettingsScreen* screen = openSettings(id);
        QVERIFY(listed(id, 4));
        snapGroupsWindow(root_.get(), "group_settings_owner");
        // Wraps the opening of a sheet so that any earlier one is closed first and has 400 ms to
        // slide away, which keeps it out of the next picture. `open` is copied into the returned
        // function because that function is called after this one has returned.
        const auto reopen = [&](const std::function<void()>& open) {
            return [this, open] {
                for (BottomSheet* sheet : root_->findChildren<BottomSheet*>())
                    sheet->close();
                QTest::qWait(400);
                open();
            };
        };
        snapGroupsWindow(root_.get(), "group_role_sheet", reopen([&] { screen->showChangeRoleSheet(2); }));
        snapGroupsWindow(root_.get(), "group_remove_sheet", reopen([&] { screen->confirmRemoveMember(2); }));
        snapGroupsWindow(root_.get(), "group_auto_delete_sheet", reopen([&] { screen->showAutoDeletePicker(); }));
        snapGroupsWindow(root_.get(), "group_leave_sheet", reopen([&] { screen->confirmLeaveGroup(); }));
        snapGroupsWindow(root_.get(), "group_delete_sheet", reopen([&] { screen->confirmDeleteGroup(); }));
        snapGroupsWindow(root_.get(), "group_name_sheet", reopen([&] { screen->editGroupName(); }));
        snapGroupsWindow(root_.get(), "group_description_sheet", reopen([&] { screen->editDescription(); }));
        snapGroupsWindow(root_.get(), "group_source_sheet",
                         reopen([&] { startDetached(screen->uploadAvatar(), QStringLiteral("[look]")); }));
        // Closes the last sheet and lets it finish, so the avatar flow begun for that picture is
        // not left waiting when the screen is deleted.
        reopen([] {})();
        delete screen;

        // The user is a plain member here, so the same page is pictured with the reduced set of
        // controls.
        const QString theirs = seedGroup({{ann, "OWNER"}, {fx_.me.userId, "MEMBER"}, {boris, "MEMBER"}}, "Book club");
        screen = openSettings(theirs);
        QVERIFY(listed(theirs, 3));
        snapGroupsWindow(root_.get(), "group_settings_member");
        delete screen;

        auto* add = show(new AddGroupMembersScreen(id, *messenger_, *rig_->groups, nullptr, root_.get()));
        // Boris already belongs to this group, so the row to pick has to come from another match
        // such as Vera Petrova.
        QTest::keyClicks(add->searchField(), "Petrov");
        QTRY_VERIFY(!add->resultRows().isEmpty());
        add->resultRows()[0]->click();
        snapGroupsWindow(root_.get(), "group_add_members");
    }
};

// Provides main() with the application object that widgets need. The test class is declared in a
// .cpp file, so its generated meta-object code has to be included after it.
QTEST_MAIN(GroupScreensTest)
#include "group_screens_test.moc"
