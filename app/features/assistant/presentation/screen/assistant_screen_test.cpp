#include "app/features/assistant/presentation/screen/assistant_screen.h"

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/clock_scope.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/presentation/chat/assistant_input_bar.h"
#include "app/features/assistant/presentation/screen/assistant_screen_parts.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(zorva::AssistantConfirmation)

using namespace zorva;

namespace {

// A shown text as it reads: the isolating marks the display sanitiser may wrap names in take no
// room; no other direction control may be left.
QString reading(QString shown)
{
    for (char16_t mark : {u'\u2066', u'\u2067', u'\u2068', u'\u2069'})
        shown.remove(QChar(mark));
    return shown;
}

bool holdsOverride(const QString& shown)
{
    for (const QChar c : shown)
        if ((c.unicode() >= 0x202A && c.unicode() <= 0x202E) || c.unicode() == 0x200E || c.unicode() == 0x200F)
            return true;
    return false;
}

// Keeps the answer of one question, whenever it comes.
QCoro::Task<> answerInto(AssistantScreen* screen, AssistantConfirmation question,
                         std::shared_ptr<std::optional<bool>> answer)
{
    QCoro::Task<bool> asking = screen->confirmAction(std::move(question));
    *answer = co_await std::move(asking);
}

// A microphone that is there; nothing here gets as far as opening it.
class PresentMicrophone final : public PcmMicrophone {
public:
    bool start(std::function<void(const QByteArray&)>, QString* error) override
    {
        if (error)
            *error = QStringLiteral("not opened in this test");
        return false;
    }
    void stop() override {}
};

AssistantConfirmation messageTo(const QString& name, const QString& text = QStringLiteral("hello"))
{
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::sendMessage;
    question.subject = name;
    question.detail = text;
    return question;
}

}  // namespace

// The screen around its controller, looked at without a server: what opening it starts, and the
// questions its tools ask, answered with the keyboard and the mouse on virtual time.
class AssistantScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<testing::RestClientFixture> rest_;
    std::unique_ptr<AssistantChatApi> api_;
    std::unique_ptr<QWidget> window_;
    AssistantScreen* screen_ = nullptr;

    // Asks `question` and gives the place its answer will land in.
    std::shared_ptr<std::optional<bool>> ask(const AssistantConfirmation& question)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        startDetached(answerInto(screen_, question, answer), QStringLiteral("[test] question"));
        QCoreApplication::processEvents();
        return answer;
    }

    AssistantConfirmDialog* question() const { return screen_->openQuestion(); }
    QString shownTitle() const { return question() ? reading(question()->titleText()) : QString(); }

    // A key typed into the window, wherever its focus is.
    void type(Qt::Key key)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window_.get(), key);
        QCoreApplication::processEvents();
    }

    void waitArmed() { clock_->advance(AssistantConfirmDialog::kArmDelay); }

private slots:
    void init() { open(true); }

    void open(bool microphone)
    {
        window_.reset();
        clock_ = std::make_unique<FakeClock>();
        // Nothing answers here.
        rest_ = std::make_unique<testing::RestClientFixture>(QStringLiteral("http://127.0.0.1:9"), *clock_);
        api_ = std::make_unique<AssistantChatApi>(*rest_->dio);
        window_ = std::make_unique<QWidget>();
        ThemeController::attach(window_.get(), ThemeMode::Light);
        clock_scope::attach(window_.get(), *clock_);
        auto* scope = new LocalizationScope(window_.get());
        scope->setLocale(QStringLiteral("en"));
        LocalizationScope::attach(window_.get(), *scope);
        auto* layout = new QVBoxLayout(window_.get());
        AssistantScreen::Services services;
        services.controller.clock = clock_.get();
        services.controller.chatApi = api_.get();
        if (microphone)
            services.controller.makeMicrophone = [] { return std::make_unique<PresentMicrophone>(); };
        screen_ = new AssistantScreen(services, window_.get());
        layout->addWidget(screen_);
        window_->resize(800, 600);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        window_.reset();
        QTest::qWait(20);
    }

    // Opening the page (a link may open it) starts no session; a tap on the idle view does.
    void opensIdleAndATapConnects()
    {
        QCOMPARE(screen_->shownView(), QStringLiteral("idle"));
        QVERIFY(screen_->animationsRunning());
        QTest::qWait(100);
        QCOMPARE(screen_->shownView(), QStringLiteral("idle"));

        QTest::mouseClick(screen_->idleView(), Qt::LeftButton);
        // Without a signed-in user the connect fails at once, and says why.
        QTRY_COMPARE(screen_->shownView(), QStringLiteral("error"));
        QCOMPARE(screen_->findChild<QLabel*>(QStringLiteral("assistantErrorText"))->text(),
                 QStringLiteral("Not authenticated"));

        window_->hide();
        QVERIFY(!screen_->animationsRunning());
        window_->show();
        QVERIFY(screen_->animationsRunning());
    }

    // The thread without voice: "Chat in text" on the idle and error views, and at once on a machine
    // without a microphone, where the orb says why and a tap on it pays for nothing.
    void theTextChatNeedsNoVoice()
    {
        QCOMPARE(screen_->idleTextChatButton()->text(), QStringLiteral("Chat in text"));
        screen_->idleTextChatButton()->click();
        QCOMPARE(screen_->shownView(), QStringLiteral("chat"));
        QVERIFY(screen_->inputBar()->isVisible());
        QVERIFY(screen_->feed()->isVisible());
        QVERIFY(!screen_->speakerButton()->isVisible());
        QVERIFY(!screen_->microphoneButton()->isVisible());
        QCOMPARE(screen_->orbNote(), QStringLiteral("Tap to start"));
        // The orb tries voice, which fails here (nobody is signed in); the error view leads back.
        screen_->orb()->click();
        QTRY_COMPARE(screen_->shownView(), QStringLiteral("error"));
        QVERIFY(screen_->errorTextChatButton()->isVisible());
        screen_->errorTextChatButton()->click();
        QCOMPARE(screen_->shownView(), QStringLiteral("chat"));

        open(false);
        QCOMPARE(screen_->shownView(), QStringLiteral("chat"));
        QCOMPARE(screen_->orbNote(), QStringLiteral("Voice is unavailable: no microphone was found"));
        QCOMPARE(screen_->orb()->toolTip(), screen_->orbNote());
        QVERIFY(screen_->inputBar()->isVisible());
        screen_->orb()->click();
        QTest::qWait(50);
        QCOMPARE(screen_->shownView(), QStringLiteral("chat"));
    }

    // Keys typed as the question appears never approve it, however long the typing goes on;
    // afterwards Escape declines it.
    // The orb is given a frame many times a second; it asks for a repaint only when what a screen
    // shows changes: the rings' step of their spread, the core's whole size, the disc's opacity.
    void theOrbRepaintsOnlyForAVisibleChange()
    {
        AssistantOrb orb;
        orb.setFrame(0, true, 1.0);
        int asked = orb.repaintsAsked();
        orb.setFrame(0.01, true, 1.001);
        QCOMPARE(orb.repaintsAsked(), asked);
        orb.setFrame(0.01, true, 1.18);  // the core grows by whole pixels
        QCOMPARE(orb.repaintsAsked(), asked + 1);
        orb.setFrame(0.01, false, 1.18);  // listening again
        QCOMPARE(orb.repaintsAsked(), asked + 2);

        // A second of speaking at 60 frames: the rings spread through 0.9 of their cycle.
        orb.setFrame(0, true, 1.0);
        asked = orb.repaintsAsked();
        for (int i = 1; i <= 60; ++i)
            orb.setFrame(i / 60.0, true, 1.0);
        const int speaking = orb.repaintsAsked() - asked;
        QVERIFY2(speaking >= AssistantOrb::kWaveSteps * 0.9 - 2 && speaking <= AssistantOrb::kWaveSteps * 0.9 + 1,
                 qPrintable(QString::number(speaking)));

        // A second of listening: the disc's slow breath passes a few opacities, not 60.
        orb.setFrame(1, false, 1.0);
        asked = orb.repaintsAsked();
        for (int i = 1; i <= 60; ++i)
            orb.setFrame(1 + i / 60.0, false, 1.0);
        const int listening = orb.repaintsAsked() - asked;
        QVERIFY2(listening >= 1 && listening <= 12, qPrintable(QString::number(listening)));
    }

    void typingNeverApproves_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("space") << QList<int>{Qt::Key_Space};
        QTest::newRow("enter") << QList<int>{Qt::Key_Enter};
        QTest::newRow("return") << QList<int>{Qt::Key_Return};
        QTest::newRow("tab then space") << QList<int>{Qt::Key_Tab, Qt::Key_Space};
        QTest::newRow("tab then return") << QList<int>{Qt::Key_Tab, Qt::Key_Return};
        QTest::newRow("a sentence") << QList<int>{Qt::Key_H, Qt::Key_I, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Space};
    }
    void typingNeverApproves()
    {
        QFETCH(QList<int>, keys);
        const auto answer = ask(messageTo(QStringLiteral("Ann")));
        QVERIFY(question());
        QCOMPARE(QApplication::focusWidget(), question()->cancelButton());
        // The typing goes on past the arming delay, a key at a time.
        for (int key : keys) {
            type(Qt::Key(key));
            clock_->advance(AssistantConfirmDialog::kArmDelay / 2);
        }
        QVERIFY(!answer->has_value());
        QVERIFY(question() && !question()->isClosing());
        QVERIFY(!question()->isArmed());
        QCOMPARE(QApplication::focusWidget(), question()->cancelButton());

        type(Qt::Key_Escape);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), false);
    }

    // Once the question has stood still, keys answer it: on Cancel a no, and the approval only
    // after a Tab to the button.
    void keysAnswerOnceArmed_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("approved");
        QTest::newRow("space on cancel") << QList<int>{Qt::Key_Space} << false;
        QTest::newRow("enter on cancel") << QList<int>{Qt::Key_Return} << false;
        QTest::newRow("escape") << QList<int>{Qt::Key_Escape} << false;
        QTest::newRow("tab, space") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << true;
        QTest::newRow("tab, enter") << QList<int>{Qt::Key_Tab, Qt::Key_Enter} << true;
    }
    void keysAnswerOnceArmed()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, approved);
        const auto answer = ask(messageTo(QStringLiteral("Ann")));
        waitArmed();
        QVERIFY(question()->isArmed());
        for (int key : keys)
            type(Qt::Key(key));
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), approved);
    }

    void escapeDeclinesAtOnce()
    {
        const auto answer = ask(messageTo(QStringLiteral("Ann")));
        type(Qt::Key_Escape);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), false);
    }

    void aClickAnswersAtOnce()
    {
        const auto answer = ask(messageTo(QStringLiteral("Ann")));
        QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), true);
    }

    // A burst of tool calls asks one question at a time, in order; ending the session declines
    // the one on screen and every one still waiting, without showing them.
    void aBurstIsAskedOneAtATime()
    {
        const auto first = ask(messageTo(QStringLiteral("Ann")));
        const auto second = ask(messageTo(QStringLiteral("Bob")));
        const auto third = ask(messageTo(QStringLiteral("Cid")));
        const auto fourth = ask(messageTo(QStringLiteral("Dan")));
        auto openDialogs = [this] {
            int open = 0;
            for (auto* dialog : window_->findChildren<AssistantConfirmDialog*>())
                open += dialog->isClosing() ? 0 : 1;
            return open;
        };
        QCOMPARE(openDialogs(), 1);
        QCOMPARE(shownTitle(), QStringLiteral("Send a message to Ann?"));

        QTest::mouseClick(question()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(first->has_value());
        QTRY_COMPARE(shownTitle(), QStringLiteral("Send a message to Bob?"));
        QCOMPARE(openDialogs(), 1);
        // The next question arms afresh: a key right after it appears does nothing.
        type(Qt::Key_Space);
        QVERIFY(!second->has_value());
        QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(*second, std::optional<bool>(true));
        QTRY_COMPARE(shownTitle(), QStringLiteral("Send a message to Cid?"));

        screen_->declinePendingConfirmations();
        QTRY_COMPARE(*third, std::optional<bool>(false));
        QTRY_COMPARE(*fourth, std::optional<bool>(false));
        QTRY_COMPARE(openDialogs(), 0);
    }

    // What the question shows is neutralised: a direction override in a name or a text cannot
    // reorder the sentence, and the paid question names the price and the balance.
    void shownTextsAreNeutralised_data()
    {
        QTest::addColumn<AssistantConfirmation>("confirmation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        AssistantConfirmation hostile =
            messageTo(QStringLiteral("Mallory \u202Egnp.exe"), QStringLiteral("pay \u2067now\u2069"));
        QTest::newRow("name with an override")
            << hostile << QStringLiteral("Send a message to Mallory gnp.exe?") << QStringList{"pay now"};
        AssistantConfirmation call;
        call.kind = AssistantConfirmKind::call;
        call.subject = QStringLiteral("\u202EmoM");
        QTest::newRow("callee") << call << QStringLiteral("Call moM?") << QStringList{};
        AssistantConfirmation mail;
        mail.kind = AssistantConfirmKind::sendMail;
        mail.subject = QStringLiteral("attacker@evil.example");
        mail.context = QStringLiteral("Invoice \u202Efdp.exe");
        mail.detail = QStringLiteral("Body");
        QTest::newRow("mail") << mail << QStringLiteral("Send an email to attacker@evil.example?")
                              << QStringList{"Subject: Invoice fdp.exe", "Body"};
        AssistantConfirmation search;
        search.kind = AssistantConfirmKind::webSearch;
        search.detail = QStringLiteral("weather");
        search.charge = AssistantCharge{"web_search", "request", "0.005", "2", "12.5"};
        QTest::newRow("paid search") << search << QStringLiteral("Search the web? This is paid from your wallet.")
                                     << QStringList{"weather", "Price: $0.005 × 2 / request",
                                                    "Your balance: 12.5 μZRV"};
        AssistantConfirmation saved;
        saved.kind = AssistantConfirmKind::sendMessage;
        saved.toSelf = true;
        saved.detail = QStringLiteral("note to self");
        QTest::newRow("saved messages") << saved << QStringLiteral("Send a message to Saved Messages?")
                                        << QStringList{"note to self"};
    }
    void shownTextsAreNeutralised()
    {
        QFETCH(AssistantConfirmation, confirmation);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        const auto answer = ask(confirmation);
        QVERIFY(!holdsOverride(question()->titleText()));
        QCOMPARE(reading(question()->titleText()), title);
        QStringList shownLines;
        for (const QString& line : question()->lineTexts()) {
            QVERIFY(!holdsOverride(line));
            shownLines << reading(line);
        }
        QCOMPARE(shownLines, lines);
        screen_->declinePendingConfirmations();
        QTRY_VERIFY(answer->has_value());
    }
};

QTEST_MAIN(AssistantScreenTest)
#include "assistant_screen_test.moc"
