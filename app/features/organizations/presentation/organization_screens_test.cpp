// The organisation list and detail screens as a user meets them, over a scripted repository.

#include "app/core/api/api_exception.h"
#include "app/core/platform/kyc_launcher.h"
#include "app/core/router/navigator.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/organizations/presentation/member_list.h"
#include "app/features/organizations/presentation/organization_detail_screen.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/features/organizations/presentation/organization_list_screen.h"
#include "app/features/organizations/presentation/organization_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The name parts and the user id are optional, so a member can lack a value altogether or carry an
// empty one; sampleTenant() uses both.
TenantMemberEntity memberOf(const QString& id, TenantRole role, const QString& email, std::optional<QString> first = {},
                            std::optional<QString> last = {}, std::optional<QString> userId = {})
{
    return TenantMemberEntity{id, email, std::move(first), std::move(last), role, std::move(userId)};
}

// Answers at once from the fields a test has set and notes a call as a short line, such as "role
// u2 ADMIN", so tests can check what was sent and in which order. Reading or accepting an
// invitation leaves no line.
class RecordingTenants final : public ITenantRepository {
public:
    // Returned for whatever id is asked; the id shows up only in `calls`.
    TenantEntity tenant;
    QList<TenantEntity> list;
    QStringList calls;
    // Creating and updating share this list, in the order they were sent.
    QList<QJsonObject> bodies;

    QCoro::Task<QList<TenantEntity>> getMyTenants() override
    {
        calls << "list";
        QList<TenantEntity> copy = list;  // `co_return member;` would move the member out
        co_return copy;
    }
    QCoro::Task<TenantEntity> getTenant(QString id) override
    {
        calls << "detail " + id;
        TenantEntity copy = tenant;
        co_return copy;
    }
    QCoro::Task<> createTenant(QJsonObject data) override
    {
        calls << "create";
        bodies << data;
        co_return;
    }
    QCoro::Task<> updateTenant(QString id, QJsonObject data) override
    {
        calls << "update " + id;
        bodies << data;
        co_return;
    }
    QCoro::Task<> inviteMember(QString, QString email, TenantRole role) override
    {
        // The address is noted exactly as it arrives, which lets a test see whether the sheet
        // trimmed it. The organisation's id is left out.
        calls << "invite " + email + " " + tenantRoleWire(role);
        co_return;
    }
    QCoro::Task<> updateMember(QString, QString memberId, TenantRole role) override
    {
        calls << "role " + memberId + " " + tenantRoleWire(role);
        co_return;
    }
    QCoro::Task<> removeMember(QString, QString memberId) override
    {
        calls << "remove " + memberId;
        co_return;
    }
    QCoro::Task<TenantInvitationEntity> getInvitation(QString) override { co_return TenantInvitationEntity{}; }
    QCoro::Task<> acceptInvite(QString) override { co_return; }
    QCoro::Task<QString> startKyb(QString id) override
    {
        calls << "kyb " + id;
        QString copy = kybUrl;
        co_return copy;
    }
    // Empty unless a test sets it, which plays a server that gives no verification address.
    QString kybUrl;
};

class AnsweringLauncher final : public KycLauncherPlatform {
public:
    bool completed = false;
    QStringList launched;
    QCoro::Task<KycLaunchResult> launch(QString url) override
    {
        launched << url;
        co_return KycLaunchResult{!url.isEmpty() && completed, url.isEmpty()};
    }
};

// Turns the event loop several times, because a resumed coroutine can post events that need
// another round. Use it where there is no condition to wait for, such as a call that must not
// happen; elsewhere the QTRY macros are quicker and surer.
void settleOrgs(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(1);
    }
}

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/org_<name>_<theme>.png.
void snapOrgs(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        settleOrgs();
        // A grab takes the window as it is at that instant, so anything still moving after the
        // theme change gets time to come to rest.
        QTest::qWait(350);
        window.grab().save(
            QStringLiteral("%1/org_%2_%3.png").arg(dir, name, mode == ThemeMode::Light ? "light" : "dark"));
    }
    // Puts back the theme makeWindow() starts with, so the checks after a snapshot run under the
    // same theme as without one.
    ThemeController::attach(&window, ThemeMode::Light);
}

// The four members cover the ways a person can be known: full name, first name only, neither name
// nor user id, and empty strings throughout with just a user id. Tests address them by position,
// so a new member belongs at the end, and the role strings in controlsFollowTheRole_data() then
// grow with it. `myRole` is the user's own role and is not derived from the members.
TenantEntity sampleTenant(std::optional<TenantRole> myRole, KybStatus kyb = KybStatus::None)
{
    TenantEntity t;
    t.id = "org-1";
    t.name = "Zorva Labs";
    t.description = "Research and product team.";
    t.website = "https://labs.zorva.local";
    t.email = "hello@labs.zorva.local";
    t.kybStatus = kyb;
    t.myRole = myRole;
    t.members = {memberOf("m1", TenantRole::Owner, "olga@zorva.local", "Olga", "Owner", "u1"),
                 memberOf("m2", TenantRole::Admin, "adam@zorva.local", "Adam", {}, "u2"),
                 memberOf("m3", TenantRole::Operator, "otto@zorva.local", {}, {}, {}),
                 memberOf("m4", TenantRole::Viewer, "", "", "", "u4")};
    return t;
}

}  // namespace

// Runs the real screens and the real bloc; the repository, navigator, clock, launcher and call
// services around them are fakes. A test fills the repository, opens a screen, acts on it and then
// waits for the records or the widgets to show the result. What it fills in must be there before
// the load that should find it.
class OrganizationScreensTest : public QObject {
    Q_OBJECT

    FakeClock clock_;
    std::shared_ptr<RecordingTenants> repository_;
    std::shared_ptr<TenantBloc> bloc_;
    std::unique_ptr<QWidget> window_;
    RecordingNavigator navigator_;
    // Both screens are children of window_ and die with it, so a test may use only the one it has
    // opened in the current window.
    OrganizationDetailScreen* detail_ = nullptr;
    OrganizationListScreen* list_ = nullptr;
    std::shared_ptr<AnsweringLauncher> launcher_;
    // The call services' record.
    int heldLines_ = 0;
    // Kept in order, so a test sees which steps of a call were taken and where it stopped.
    QStringList callSteps_;
    bool roomFails_ = false;

    // Gives the window its language, theme and navigator before a screen is added, since the
    // screens look these up through their ancestors. Calling it twice in a test destroys the first
    // window and the screen in it.
    QWidget* makeWindow(const QString& language)
    {
        window_ = std::make_unique<QWidget>();
        (new LocalizationScope(window_.get()))->setLocale(language);
        ThemeController::attach(window_.get(), ThemeMode::Light);
        Navigator::attach(window_.get(), &navigator_);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window_->resize(820, 900);
        return window_.get();
    }

    void openDetail(std::optional<TenantRole> role, KybStatus kyb = KybStatus::None,
                    const QString& language = QStringLiteral("en"))
    {
        // Set before the window is shown, so the first load already finds this organisation. It
        // also overwrites whatever a test had put there, so changes to the tenant belong after
        // this call.
        repository_->tenant = sampleTenant(role, kyb);
        QWidget* window = makeWindow(language);
        OrganizationDetailScreen::Services services;
        services.clock = &clock_;
        // Reads the count at the moment of the call, so a test can set heldLines_ after the screen
        // is open. With 2 held another line may be added, with 3 not.
        services.canAddLine = [this] { return heldLines_ < 3; };
        // The id is taken by value because a coroutine's frame keeps its own copy of such a
        // parameter, while a reference could outlive the caller's string.
        services.openConversation = [this](QString userId) -> QCoro::Task<std::optional<QString>> {
            callSteps_ << "conversation " + userId;
            co_return QStringLiteral("c/1");
        };
        services.createRoom = [this](QString conversationId) -> QCoro::Task<QString> {
            callSteps_ << "room " + conversationId;
            // The step is noted before the failure, so a refused room still leaves "room c/1" in
            // the record, with no invite after it.
            if (roomFails_)
                throw ApiException(500, QStringLiteral("No media server"), std::nullopt);
            // The space here and the slash in "c/1" make escaping visible in the pushed route, as
            // room%207 and c%2F1.
            co_return QStringLiteral("room 7");
        };
        services.sendCallInvite = [this](QString conversationId, QString room) {
            callSteps_ << "invite " + conversationId + " " + room;
        };
        services.launcher = launcher_;
        detail_ = new OrganizationDetailScreen("org-1", bloc_, services);
        window->layout()->addWidget(detail_);
        window->show();
        QTRY_VERIFY(detail_->shownTenant().has_value());
        settleOrgs();
    }

    // Asks whether the widget would show if the detail screen did, so the answer does not hang on
    // the window being exposed. A widget that was never built counts as not visible.
    bool visible(const char* name) const
    {
        auto* widget = detail_->findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisibleTo(detail_);
    }

private slots:
    // The repository, bloc and launcher are new for each test and each data row. The navigator is
    // a member that lives on, so its records are emptied by hand; callingAMember() counts on
    // exactly one push.
    void init()
    {
        repository_ = std::make_shared<RecordingTenants>();
        bloc_ = std::make_shared<TenantBloc>(repository_);
        launcher_ = std::make_shared<AnsweringLauncher>();
        navigator_.calls.clear();
        navigator_.pushed.clear();
        heldLines_ = 0;
        callSteps_.clear();
        roomFails_ = false;
    }

    // The screens go first, while the bloc and the services they use are still the ones they were
    // built with.
    void cleanup() { window_.reset(); }

    // Editing goes with the owner and admin roles. Starting verification is for the owner alone,
    // and only while the status is none or rejected. In `menus` each digit is one member row of
    // sampleTenant(): "0111" means that the owner's row has no role menu and the other three do.
    void controlsFollowTheRole_data()
    {
        QTest::addColumn<int>("role");  // -1: none
        QTest::addColumn<int>("kyb");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("kybStart");
        QTest::addColumn<QString>("menus");  // which member rows offer the role menu
        QTest::newRow("owner unverified") << int(TenantRole::Owner) << int(KybStatus::None) << true << true << "0111";
        QTest::newRow("owner rejected") << int(TenantRole::Owner) << int(KybStatus::Rejected) << true << true << "0111";
        QTest::newRow("owner pending") << int(TenantRole::Owner) << int(KybStatus::Pending) << true << false << "0111";
        QTest::newRow("owner verified") << int(TenantRole::Owner) << int(KybStatus::Verified) << true << false
                                        << "0111";
        QTest::newRow("admin unverified") << int(TenantRole::Admin) << int(KybStatus::None) << true << false << "0111";
        QTest::newRow("operator") << int(TenantRole::Operator) << int(KybStatus::None) << false << false << "0000";
        QTest::newRow("viewer") << int(TenantRole::Viewer) << int(KybStatus::None) << false << false << "0000";
        QTest::newRow("no role") << -1 << int(KybStatus::None) << false << false << "0000";
    }
    void controlsFollowTheRole()
    {
        QFETCH(int, role);
        QFETCH(int, kyb);
        QFETCH(bool, edit);
        QFETCH(bool, kybStart);
        QFETCH(QString, menus);
        // A data column holds a plain int here, so -1 stands for no role and is turned back into
        // an empty optional.
        openDetail(role < 0 ? std::nullopt : std::optional(TenantRole(role)), KybStatus(kyb));
        // The invite button in the bar is there for everyone, even without a role; the second one,
        // checked below, follows the right to edit.
        QVERIFY(visible("barInviteButton"));
        QCOMPARE(visible("editButton"), edit);
        QCOMPARE(visible("invitePlusButton"), edit);
        QCOMPARE(visible("kybStartButton"), kybStart);
        // Comparing one string for all four rows makes a failure show at a glance which row is
        // off.
        QString offered;
        for (int row = 0; row < 4; ++row)
            offered += detail_->memberList()->memberModel()->hasRoleMenu(row) ? '1' : '0';
        QCOMPARE(offered, menus);
        if (QTest::currentDataTag() == QByteArray("owner unverified"))
            snapOrgs(*window_, "detail_owner");
        if (QTest::currentDataTag() == QByteArray("viewer"))
            snapOrgs(*window_, "detail_viewer");
    }

    void memberRowsShowNamesAndInitials()
    {
        // The user's own role plays no part here; only the members are used.
        const QList<TenantMemberEntity> members = sampleTenant(TenantRole::Viewer).members;
        QCOMPARE(organization_format::memberDisplayName(members[0]), QStringLiteral("Olga Owner"));
        QCOMPARE(organization_format::memberDisplayName(members[1]), QStringLiteral("Adam"));
        // Without a first or last name the email stands in for the name.
        QCOMPARE(organization_format::memberDisplayName(members[2]), QStringLiteral("otto@zorva.local"));
        // A member without a user id is addressed by the membership id; one with both, such as
        // Adam, by the user id.
        QCOMPARE(organization_format::memberTargetId(members[2]), QStringLiteral("m3"));
        QCOMPARE(organization_format::memberTargetId(members[1]), QStringLiteral("u2"));
        QCOMPARE(organization_format::avatarLetter("acme"), QStringLiteral("A"));
        QCOMPARE(organization_format::avatarLetter(""), QStringLiteral("?"));
        // Ids that differ only at the end are expected to share a gradient, while "a" and "b" must
        // not. The exact colour for "0" pins the start of the palette, so reordering it fails
        // here.
        QCOMPARE(organization_format::avatarGradient("a-1"), organization_format::avatarGradient("a-2"));
        QVERIFY(organization_format::avatarGradient("a") != organization_format::avatarGradient("b"));
        QCOMPARE(organization_format::avatarGradient("0").first, QColor(0x25, 0x63, 0xEB));
    }

    // An organisation's name and its members' names are other people's text: the list, the detail
    // page and the member rows show them without their controls.
    void namesShowHonestly_data() { addHostileNameRows(); }
    // Each row gives a name as written and the text expected on screen. It is followed through the
    // list card, the member name and the title of the detail page.
    void namesShowHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        TenantEntity tenant = sampleTenant(TenantRole::Owner);
        tenant.name = written;
        repository_->list = {tenant};
        QWidget* window = makeWindow("en");
        list_ = new OrganizationListScreen(bloc_, clock_);
        window->layout()->addWidget(list_);
        window->show();
        QTRY_COMPARE(list_->body(), OrganizationListScreen::Body::List);
        QStringList texts;
        // The card may hold other text blocks, so the name is looked for among them all, and a
        // failure prints what was found.
        for (auto* block : list_->cards()[0]->findChildren<TextBlock*>())
            texts << block->text();
        QVERIFY2(texts.contains(shown), qPrintable(texts.join(" | ")));
        // The avatar's letter is worked out from the name as written, not from the shown text.
        QCOMPARE(list_->cards()[0]->findChild<OrgAvatar*>()->letter(), nameInitial(written));

        const TenantMemberEntity member = memberOf("m9", TenantRole::Viewer, "eve@zorva.local", written, {}, "u9");
        QCOMPARE(organization_format::memberDisplayName(member), shown);
        // This replaces the window, so list_ must not be used from here on, and it resets the
        // repository to the sample. The name under test is therefore put in afterwards.
        openDetail(TenantRole::Owner);
        repository_->tenant.name = written;
        repository_->tenant.members.append(member);
        // The page has already loaded the sample, so the changed organisation appears only through
        // a second request.
        bloc_->add(TenantDetailRequested{"org-1"});
        QTRY_COMPARE(detail_->findChild<TextBlock*>(QStringLiteral("tenantName"))->text(), shown);
    }

    void memberMenuOffersRolesButNeverOwner()
    {
        openDetail(TenantRole::Admin);
        // Adam holds the admin role himself; the menu still lists it.
        QMenu* menu = detail_->memberMenu(repository_->tenant.members[1]);
        QStringList items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        QCOMPARE(items, (QStringList{"Admin", "Operator", "Viewer", "Delete"}));
        snapOrgs(*window_, "detail_admin");
        // The member's own role again is sent again.
        menu->actions()[0]->trigger();
        // The first entry is "Admin", and the change is sent for the user id u2, not the
        // membership id m2.
        QTRY_VERIFY(repository_->calls.contains("role u2 ADMIN"));
        QTRY_VERIFY(TransientBar::current(detail_));
        QCOMPARE(TransientBar::current(detail_)->text(), QStringLiteral("Role changed"));
        // One load came from opening the page, the second follows the change, so the rows show the
        // server's answer.
        QTRY_COMPARE(repository_->calls.count("detail org-1"), 2);
    }

    void removalAsksFirst()
    {
        openDetail(TenantRole::Owner);
        const TenantMemberEntity otto = repository_->tenant.members[2];
        // The call does not finish until the dialog is answered, so it runs detached while the
        // test plays the user.
        startDetached(detail_->confirmRemoveMember(otto), "[test]");
        settleOrgs();
        auto* dialog = window_->findChild<ConfirmationDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->findChildren<QLabel*>().size() >= 1);
        dialog->cancel();
        // An absence cannot be waited for, so the loop is given time in which a wrong removal
        // would show up.
        settleOrgs();
        QVERIFY(!repository_->calls.contains("remove m3"));
        startDetached(detail_->confirmRemoveMember(otto), "[test]");
        // Lets the second dialog open before it is looked up by type.
        settleOrgs();
        snapOrgs(*window_, "remove_dialog");
        window_->findChild<ConfirmationDialog*>()->confirm();
        // Otto has no user id, so the removal names m3.
        QTRY_VERIFY(repository_->calls.contains("remove m3"));
        QTRY_COMPARE(TransientBar::current(detail_)->text(), QStringLiteral("Member removed"));
    }

    void inviteSheetNeedsAnAtSign()
    {
        // The weakest role is used on purpose of the case: a viewer may invite as well.
        openDetail(TenantRole::Viewer);
        detail_->showInviteSheet();
        settleOrgs();
        auto* sheet = window_->findChild<InviteMemberSheet*>();
        QVERIFY(sheet);
        // Viewer is the role preselected, and as the test never changes it, it is also the one
        // sent below.
        QCOMPARE(sheet->roleBox()->currentText(), QStringLiteral("Viewer"));
        snapOrgs(*window_, "invite_sheet");
        sheet->emailField()->setText("nobody");
        sheet->send();
        // An address without an at sign keeps the sheet open, so the text can be corrected.
        QVERIFY(window_->findChild<InviteMemberSheet*>());
        sheet->emailField()->setText("  ann@zorva.local ");
        sheet->send();
        // The blanks around the address are gone both in the request and in the message to the
        // user.
        QTRY_VERIFY(repository_->calls.contains("invite ann@zorva.local VIEWER"));
        QTRY_COMPARE(TransientBar::current(detail_)->text(), QStringLiteral("Invitation sent to ann@zorva.local"));
    }

    void editSheetLeavesEmptiedFieldsOut()
    {
        openDetail(TenantRole::Owner);
        detail_->showEditSheet();
        settleOrgs();
        auto* sheet = window_->findChild<OrganizationFormSheet*>();
        QVERIFY(sheet);
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("Zorva Labs"));
        snapOrgs(*window_, "edit_sheet");
        // A name made of blanks counts as missing, and nothing is sent at all.
        sheet->nameField()->setText("   ");
        sheet->submit();
        QVERIFY(repository_->bodies.isEmpty());
        sheet->nameField()->setText(" Labs ");
        // An emptied field drops out of the body; it is not sent as an empty string. The untouched
        // email still goes along.
        sheet->websiteField()->setText("");
        sheet->addressField()->setText(" Moscow ");
        sheet->submit();
        QTRY_COMPARE(repository_->bodies.size(), 1);
        // The name and address arrive trimmed, the address under the key "legalAddress", and there
        // is no "website" key.
        QCOMPARE(repository_->bodies[0],
                 (QJsonObject{{"name", "Labs"}, {"email", "hello@labs.zorva.local"}, {"legalAddress", "Moscow"}}));
    }

    // A row expects either a pushed route or a message in the bar, and the other column is empty.
    // Olga is called by her user id and named in the route. Otto goes by m3 and gets no `callee`,
    // as his email is not offered as a name. With three lines held not a single step is taken, and
    // a refused room stops the call before the invite.
    void callingAMember_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("roomFails");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QString>("bar");
        QTest::newRow("with a name") << 0 << 0 << false
                                     << QStringList{"conversation u1", "room c/1", "invite c/1 room 7"}
                                     << "/dashboard/voice?room=room%207&convId=c%2F1&callee=Olga%20Owner"
                                     << "";
        QTest::newRow("without a name") << 2 << 0 << false
                                        << QStringList{"conversation m3", "room c/1", "invite c/1 room 7"}
                                        << "/dashboard/voice?room=room%207&convId=c%2F1"
                                        << "";
        QTest::newRow("three lines held") << 0 << 3 << false << QStringList{} << ""
                                          << "Already in a call";
        QTest::newRow("room refused") << 0 << 0 << true << QStringList{"conversation u1", "room c/1"} << ""
                                      << "Call error: No media server";
    }
    void callingAMember()
    {
        QFETCH(int, row);
        QFETCH(int, held);
        QFETCH(bool, roomFails);
        QFETCH(QStringList, steps);
        QFETCH(QString, pushed);
        QFETCH(QString, bar);
        openDetail(TenantRole::Viewer);
        // Set after the page is open, which works because the services read these fields only when
        // they are called.
        heldLines_ = held;
        roomFails_ = roomFails;
        startDetached(detail_->callMember(repository_->tenant.members[row]), "[test]");
        // An expected message marks a call that must fail; without one the call has to end in a
        // single push.
        if (!bar.isEmpty()) {
            QTRY_VERIFY(TransientBar::current(detail_));
            QCOMPARE(TransientBar::current(detail_)->text(), bar);
        } else {
            QTRY_COMPARE(navigator_.pushed.size(), 1);
            QCOMPARE(navigator_.pushed.first(), pushed);
        }
        // Compared last: once the message or the push is there, the steps before it are on record.
        QCOMPARE(callSteps_, steps);
    }

    // `detailLoads` counts the load on opening too. An empty address leaves it at 1, a page closed
    // without a result brings one reload, and a finished one brings two.
    void kybLaunch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("detailLoads");
        QTest::newRow("empty address") << "" << false << 1;
        QTest::newRow("closed without result") << "https://v/kyb" << false << 2;
        QTest::newRow("finished in the page") << "https://v/kyb" << true << 3;
    }
    void kybLaunch()
    {
        QFETCH(QString, url);
        QFETCH(bool, completed);
        QFETCH(int, detailLoads);
        repository_->kybUrl = url;
        launcher_->completed = completed;
        openDetail(TenantRole::Owner);
        detail_->findChild<LoadingButton*>("kybStartButton")->click();
        // The launcher is asked even when the address is empty, so the list then holds one empty
        // string, not nothing.
        QTRY_COMPARE(launcher_->launched, QStringList{url});
        if (url.isEmpty()) {
            QTRY_VERIFY(TransientBar::current(detail_));
            QCOMPARE(TransientBar::current(detail_)->text(),
                     QStringLiteral("The server gave no verification address. Try again later."));
            // Pins how long this message stays, four seconds.
            QCOMPARE(TransientBar::current(detail_)->duration(), std::chrono::milliseconds(4000));
        }
        QTRY_COMPARE(repository_->calls.count("detail org-1"), detailLoads);
    }

    // The two organisations differ where the cards do: the first has a role and is verified, the
    // second has no role and is pending.
    void listShowsCardsAndTheEmptyView()
    {
        TenantEntity first = sampleTenant(TenantRole::Owner, KybStatus::Verified);
        TenantEntity second = sampleTenant(std::nullopt, KybStatus::Pending);
        second.id = "org-2";
        second.name = "northwind";
        repository_->list = {first, second};
        QWidget* window = makeWindow("en");
        list_ = new OrganizationListScreen(bloc_, clock_);
        window->layout()->addWidget(list_);
        window->show();
        QTRY_COMPARE(list_->body(), OrganizationListScreen::Body::List);
        QCOMPARE(list_->cards().size(), 2);
        QVERIFY(list_->cards()[0]->findChild<OrgPill*>("rolePill"));
        // Without a role the card has no role pill at all, rather than an empty one.
        QVERIFY(!list_->cards()[1]->findChild<OrgPill*>("rolePill"));
        // The letter is upper case though the name, "northwind", is not.
        QCOMPARE(list_->cards()[1]->findChild<OrgAvatar*>()->letter(), QStringLiteral("N"));
        QCOMPARE(list_->cards()[1]->findChild<OrgPill*>("statusPill")->label(), QStringLiteral("Pending"));
        snapOrgs(*window_, "list");
        // A closed detail page reloads the list.
        static_cast<QAbstractButton*>(list_->cards()[1])->click();
        QCOMPARE(navigator_.pushed.last(), QStringLiteral("/dashboard/organization/org-2"));
        // The navigator only records the push and opens no page, so the test makes the request a
        // detail page would. That moves the shared bloc off its list, and the screen falls back to
        // the empty view.
        bloc_->add(TenantDetailRequested{"org-2"});
        QTRY_COMPARE(list_->body(), OrganizationListScreen::Body::Empty);
        // Calls the callback handed to push(), as if the detail page had just closed.
        navigator_.results.back()(QVariant());
        QTRY_COMPARE(list_->body(), OrganizationListScreen::Body::List);
        // One load came from the first show and one from the closing; the detail request is
        // recorded under another name.
        QCOMPARE(repository_->calls.count("list"), 2);
    }

    void createSheetSendsOnlyFilledFields()
    {
        QWidget* window = makeWindow("ru");
        list_ = new OrganizationListScreen(bloc_, clock_);
        window->layout()->addWidget(list_);
        window->show();
        // The repository's list is empty in this test, so a successful load ends on the empty view
        // too.
        QTRY_COMPARE(list_->body(), OrganizationListScreen::Body::Empty);
        snapOrgs(*window_, "empty_ru");
        list_->emptyCreateButton()->click();
        settleOrgs();
        auto* sheet = window_->findChild<OrganizationFormSheet*>();
        QVERIFY(sheet);
        snapOrgs(*window_, "create_sheet_ru");
        sheet->nameField()->setText("  ");
        // As in the edit sheet, a blank name stops the submit before anything is sent.
        sheet->submit();
        QVERIFY(repository_->bodies.isEmpty());
        sheet->nameField()->setText(" Acme ");
        sheet->websiteField()->setText("  https://acme.test ");
        sheet->submit();
        QTRY_COMPARE(repository_->bodies.size(), 1);
        // Both values arrive trimmed, and the fields left untouched have no key in the body.
        QCOMPARE(repository_->bodies[0], (QJsonObject{{"name", "Acme"}, {"website", "https://acme.test"}}));
        // Compares the whole record, so an extra request fails as well. The second "list" follows
        // the create without the screen asking for it.
        QTRY_COMPARE(repository_->calls, (QStringList{"list", "create", "list"}));
    }
};

// Supplies main() with an application object, which widgets need. The include after it belongs at
// the end, because the class with Q_OBJECT is defined in this source and its generated code needs
// the full definition.
QTEST_MAIN(OrganizationScreensTest)
#include "organization_screens_test.moc"
