#include "app/core/testing/dev_server.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/contacts/contacts_test_support.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/conversations/presentation/screens/contact_requests_screen.h"
#include "app/features/conversations/presentation/screens/user_search_screen.h"
#include "app/features/conversations/presentation/widgets/person_row.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

Q_DECLARE_METATYPE(zorva::ChatRoomScreen::BottomLine)

// One user, Anna, as the three views that show whether she is a contact see her after an accepted
// request, a removal and a block: the composer gate of the chat with her, the contacts list and
// her row in the people search. All three read the account's one contact directory, against the
// dev server.
class ContactStandingTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<ContactsWorld> world_;
    std::unique_ptr<MessengerRig> rig_;
    std::unique_ptr<QWidget> host_;
    RecordingNavigator navigator_;
    QString anna_;

    QByteArray auth() const { return "Bearer " + world_->me.accessToken.toUtf8(); }

    QString directChatWithAnna() const
    {
        for (const ConversationEntity& c : rig_->bloc->conversations())
            if (c.type == ConversationEntity::kDirect && c.otherUserId == anna_)
                return c.id;
        return {};
    }

    // A widget root with the theme and the language the screens read.
    QWidget* root()
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(480, 760);
        new QVBoxLayout(host_.get());
        ThemeController::attach(host_.get(), ThemeMode::Light);
        (new LocalizationScope(host_.get()))->setLocale(QStringLiteral("en"));
        Navigator::attach(host_.get(), &navigator_);
        host_->show();
        return host_.get();
    }

    ChatRoomScreen* openChat(const QString& conversationId)
    {
        ChatRoomController::Services room{*rig_->bloc, rig_->source, *world_->clock};
        room.contacts = &rig_->contacts;
        ChatRoomArgs args;
        args.id = conversationId;
        auto* screen = new ChatRoomScreen(args, ChatRoomScreen::Services{room});
        root()->layout()->addWidget(screen);
        return screen;
    }

    // The trailing controls of Anna's row in the people search: "openChat", "sendRequest" or "cooldown".
    QStringList searchRowControls()
    {
        ContactRequestsScreen::Services services;
        services.clock = world_->clock.get();
        services.contacts = &rig_->contacts;
        auto* screen =
            new ContactRequestsScreen(*rig_->bloc, *rig_->requests, ContactRequestsScreen::SearchTab, services);
        root()->layout()->addWidget(screen);
        rig_->bloc->add(SearchUsers{QStringLiteral("anna_s")});
        if (!QTest::qWaitFor([&] { return screen->resultRows().size() == 1; }, 10000))
            return {QStringLiteral("no row")};
        QStringList names;
        for (QAbstractButton* button : screen->resultRows().first()->findChildren<QAbstractButton*>())
            if (!button->objectName().isEmpty())
                names << button->objectName();
        return names;
    }

    std::optional<ContactStatus> listed()
    {
        const std::optional<ContactItemEntity> item = world_->local->getById(anna_);
        return item ? std::optional<ContactStatus>(item->status) : std::nullopt;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        world_ = std::make_unique<ContactsWorld>(server_);
        MessengerCacheService::init(world_->storage->boxes);
        rig_ = std::make_unique<MessengerRig>(server_.baseUrl().toString(), *world_->clock, world_->storage->boxes);
        rig_->signIn(world_->me.accessToken);
        world_->directory = &rig_->contacts;
        world_->goOnline();
        anna_ = world_->addUser(
            {{"firstName", "Anna"}, {"lastName", "Smirnova"}, {"username", "anna_s"}, {"email", "anna@zorva.local"}});
    }

    void cleanup()
    {
        host_.reset();
        rig_.reset();
        world_.reset();
    }

    // Anna asks, the user accepts in the requests screen: the chat with her is made and opens with
    // the composer, the list shows her as a contact at once, her search row opens the chat instead
    // of offering a request, and so does a tap on her in the user search.
    void acceptedRequestMakesAContactEverywhere()
    {
        world_->addRequest(anna_, world_->me.userId);
        QVERIFY(world_->refresh());
        QCOMPARE(listed(), std::optional<ContactStatus>(ContactStatus::Incoming));

        ContactRequestsScreen::Services services;
        services.clock = world_->clock.get();
        services.contacts = &rig_->contacts;
        auto* requests =
            new ContactRequestsScreen(*rig_->bloc, *rig_->requests, ContactRequestsScreen::IncomingTab, services);
        root()->layout()->addWidget(requests);
        QTRY_COMPARE(requests->incomingRows().size(), qsizetype(1));
        requests->incomingRows().first()->findChild<QAbstractButton*>(QStringLiteral("accept"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!directChatWithAnna().isEmpty(), 10000);
        QTRY_COMPARE(navigator_.pushed, QStringList{"/dashboard/messenger/" + directChatWithAnna()});
        QCOMPARE(listed(), std::optional<ContactStatus>(ContactStatus::Accepted));

        ChatRoomScreen* chat = openChat(directChatWithAnna());
        QTRY_COMPARE(server_.journal("/messenger/contacts/check/" + anna_).size(), 1);
        QTest::qWait(50);
        QCOMPARE(chat->bottomLine(), ChatRoomScreen::BottomLine::InputBar);
        QCOMPARE(searchRowControls(), QStringList{QStringLiteral("openChat")});
        QVERIFY(world_->refresh());
        QCOMPARE(listed(), std::optional<ContactStatus>(ContactStatus::Accepted));

        UserSearchScreen::Services search;
        search.clock = world_->clock.get();
        search.contacts = &rig_->contacts;
        auto* users = new UserSearchScreen(*rig_->bloc, *rig_->requests, search);
        root()->layout()->addWidget(users);
        QTest::keyClicks(users->searchField()->edit(), QStringLiteral("anna_s"));
        world_->clock->advance(UserSearchScreen::kDebounce);
        QTRY_COMPARE(users->resultRows().size(), qsizetype(1));
        users->activateResult(0);
        QTRY_COMPARE(navigator_.replaced, QStringList{"/dashboard/messenger/" + directChatWithAnna()});
    }

    // An open chat follows an acceptance made elsewhere, without being opened again.
    void openChatGetsTheComposerWhenTheRequestIsAccepted()
    {
        const QString chatId =
            server_
                .request("POST", "/__test__/messenger/seed",
                         {{"conversations",
                           QJsonArray{QJsonObject{{"type", "DIRECT"},
                                                  {"participantIds", QJsonArray{world_->me.userId, anna_}}}}}})
                .json()
                .value("conversations")
                .toArray()
                .first()
                .toString();
        const QString request = world_->addRequest(anna_, world_->me.userId);
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY_WITH_TIMEOUT(directChatWithAnna() == chatId, 10000);
        ChatRoomScreen* chat = openChat(chatId);
        QTRY_COMPARE(chat->bottomLine(), ChatRoomScreen::BottomLine::NotContacts);

        rig_->requests->add(LoadContactRequests{});
        QTRY_COMPARE(rig_->requests->state().contactRequests.size(), qsizetype(1));
        rig_->requests->add(AcceptContactRequest{request});
        QTRY_COMPARE(chat->bottomLine(), ChatRoomScreen::BottomLine::InputBar);
    }

    // Anna is a contact with a chat; the server then ends it (removed, or blocked by the user, as
    // the user's other device or the profile does). Opening the chat asks the server: the gate
    // shows it, her row leaves the contacts list at once and for good, and her search row offers a
    // request again.
    void endedContactLeavesEveryView_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<ChatRoomScreen::BottomLine>("gate");
        QTest::newRow("removed") << QByteArray("DELETE") << QString() << ChatRoomScreen::BottomLine::NotContacts;
        QTest::newRow("blocked") << QByteArray("POST") << QStringLiteral("/block")
                                 << ChatRoomScreen::BottomLine::Blocked;
    }

    void endedContactLeavesEveryView()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, suffix);
        QFETCH(ChatRoomScreen::BottomLine, gate);
        server_.request(
            "POST", "/__test__/messenger/seed",
            {{"conversations",
              QJsonArray{QJsonObject{{"type", "DIRECT"}, {"participantIds", QJsonArray{world_->me.userId, anna_}}}}},
             {"contacts", QJsonArray{QJsonArray{world_->me.userId, anna_}}}});
        rig_->bloc->add(LoadConversations{});
        QTRY_VERIFY_WITH_TIMEOUT(!directChatWithAnna().isEmpty(), 10000);
        QVERIFY(world_->refresh());
        QCOMPARE(listed(), std::optional<ContactStatus>(ContactStatus::Accepted));
        QCOMPARE(searchRowControls(), QStringList{QStringLiteral("openChat")});

        QCOMPARE(
            server_.request(method, "/messenger/contacts/" + anna_ + suffix, {}, {{"Authorization", auth()}}).status,
            200);
        ChatRoomScreen* chat = openChat(directChatWithAnna());
        QTRY_COMPARE(chat->bottomLine(), gate);
        QCOMPARE(rig_->contacts.standing(anna_), ContactDirectory::Standing::NotContact);
        QCOMPARE(listed(), std::nullopt);
        QVERIFY(world_->refresh());
        QCOMPARE(listed(), std::nullopt);
        QCOMPARE(searchRowControls(), QStringList{QStringLiteral("sendRequest")});
    }
};

QTEST_MAIN(ContactStandingTest)
#include "contact_standing_test.moc"
