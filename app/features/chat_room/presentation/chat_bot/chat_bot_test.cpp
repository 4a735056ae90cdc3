/*
 * Checks how a bot answer is parsed, coloured, drawn as Markdown, linked and turned into action
 * cards. Data-driven slots come in pairs: the slot ending in _data fills a table, and its partner
 * then runs once for each row and reads the columns with QFETCH. Markdown is compared through the
 * one-line summary that describe builds, while the last two tests drive a real AiBotContent with
 * callbacks that record opened addresses or sent messages. The tap test takes its time from a
 * FakeClock, so the interval is tested without waiting.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/app_colors.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/chat_room/presentation/chat_bot/ai_bot_content.h"
#include "app/features/chat_room/presentation/chat_bot/bot_markdown.h"
#include "app/features/chat_room/presentation/chat_bot/bot_markup.h"
#include "app/l10n/localization_scope.h"

#include <QLabel>
#include <QTest>
#include <QTextDocument>

using namespace zorva;

namespace {

// A document as a line of runs: "text" plus {colour} for coloured text, * for bold, [colour:text]
// for a badge, <href> for a link.
QString describe(const QString& markdown)
{
    const auto doc = BotMarkdown::build(markdown, AppColorsExtension::light());
    QStringList out;
    for (const BotMarkdown::Run& r : BotMarkdown::runs(*doc)) {
        if (r.badge) {
            out << QStringLiteral("[%1:%2]").arg(r.color, r.text);
            continue;
        }
        // The suffixes follow a fixed order, colour, bold, link, on which the expected strings
        // rely: bold text comes out as "bold*".
        QString s = r.text;
        if (!r.color.isEmpty())
            s += QLatin1Char('{') + r.color + QLatin1Char('}');
        if (r.bold)
            s += QLatin1Char('*');
        if (!r.href.isEmpty())
            s += QLatin1Char('<') + r.href + QLatin1Char('>');
        out << s;
    }
    return out.join(QLatin1Char('|'));
}

}  // namespace

class ChatBotTest : public QObject {
    Q_OBJECT
private slots:
    void bodyIsTakenApart()
    {
        // The two labels on one line are taken, the one split over lines is not. Removal leaves
        // the space before the listen marker and an empty line where the actions stood; the
        // recording link leaves a final line end that trimming drops.
        const QString content =
            QStringLiteral("Итоги [LISTEN:abc]\n[ACTION: Продолжить ][ACTION:📋 Список]\n[ACTION:split\nover]\n"
                           "[▶ Слушать / Скачать](https://files.example/rec.mp3)");
        const botmarkup::BotBody body = botmarkup::parseBotBody(content);
        QCOMPARE(body.actions, QStringList({QStringLiteral(" Продолжить "), QStringLiteral("📋 Список")}));
        QCOMPARE(body.recordings, QStringList({QStringLiteral("https://files.example/rec.mp3")}));
        QCOMPARE(body.text, QStringLiteral("Итоги \n\n[ACTION:split\nover]"));
        QCOMPARE(botmarkup::parseBotBody(QStringLiteral("[ACTION:Да]")).text, QString());
    }

    void markdownRuns_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("runs");
        // The blanks between the parts are runs of their own, because their format differs from
        // that of their neighbours.
        QTest::newRow("colour, bold, badge") << "[C:green]OK[/C] **bold** [B:red]HOT[/B]"
                                             << "OK{green}| |bold*| |[red:HOT]";
        QTest::newRow("HOT and COLD") << "[HOT]a[/HOT][COLD]b[/COLD]"
                                      << "a{red}|b{blue}";
        QTest::newRow("badge shorthands") << "[HOT_BADGE]x[/HOT_BADGE] [COLD_BADGE]y[/COLD_BADGE]"
                                          << "[red:x]| |[blue:y]";
        // Only a token reaches the Markdown step, so the stars inside the tag come back as plain
        // characters.
        QTest::newRow("markdown inside a tag stays literal") << "[HOT]**x**[/HOT]"
                                                             << "**x**{red}";
        QTest::newRow("capital colour name is no tag") << "[C:Red]x[/C]"
                                                       << "[C:Red]x[/C]";
        QTest::newRow("missing closing tag") << "[HOT]x"
                                             << "[HOT]x";
        QTest::newRow("soft break inside a tag") << "[HOT]a\nb[/HOT]"
                                                 << "a\nb{red}";
        // The empty line makes two blocks, and the "\n" between them is a run of its own; neither
        // half of the tag is replaced.
        QTest::newRow("no tag over a paragraph break") << "[HOT]a\n\nb[/HOT]"
                                                       << "[HOT]a|\n|b[/HOT]";
        QTest::newRow("code span is skipped") << "`[HOT]x[/HOT]`"
                                              << "[HOT]x[/HOT]";
        QTest::newRow("fence is skipped") << "```\n[HOT]x[/HOT]\n```"
                                          << "[HOT]x[/HOT]";
        QTest::newRow("soft break is a line break") << "one\ntwo"
                                                    << "one\ntwo";
        QTest::newRow("raw html stays text") << "<b>x</b>"
                                             << "<b>x</b>";
        QTest::newRow("autolink") << "see www.example.com"
                                  << "see |www.example.com<http://www.example.com>";
        QTest::newRow("heading then text") << "# T\nbody"
                                           << "T*|\n|body";
    }
    void markdownRuns()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, runs);
        QCOMPARE(describe(markdown), runs);
    }

    void paletteFollowsTheme()
    {
        using P = botmarkup::MarkdownColorPalette;
        QCOMPARE(P::textColor(AppColorsExtension::light(), QStringLiteral("red"))->name(), QStringLiteral("#dc2626"));
        QCOMPARE(P::textColor(AppColorsExtension::dark(), QStringLiteral("green"))->name(), QStringLiteral("#22c55e"));
        // Alpha is stored as an integer, so the value read back is rounded to whole percent before
        // it is compared.
        QCOMPARE(qRound(P::badgeBackground(AppColorsExtension::dark(), QStringLiteral("blue"))->alphaF() * 100), 15);
        QCOMPARE(qRound(P::badgeBorder(AppColorsExtension::light(), QStringLiteral("yellow"))->alphaF() * 100), 35);
        QVERIFY(!P::textColor(AppColorsExtension::light(), QStringLiteral("purple")));
    }

    void actionStyles_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color");
        QTest::newRow("list before wallet") << "📋💰"
                                            << "#6366f1";
        QTest::newRow("wallet") << "💰 Баланс"
                                << "#ffb300";
        QTest::newRow("bank") << "🏦"
                              << "#14b8a6";
        QTest::newRow("refresh") << "🔄 Ещё"
                                 << "#ef4444";
        QTest::newRow("headphones") << "🎧"
                                    << "#8b5cf6";
        QTest::newRow("stop, any case") << "СТОП"
                                        << "#f59e0b";
        QTest::newRow("summary") << "Сводка"
                                 << "#3b82f6";
        // The word is searched for inside the label, so the blanks around it do not matter.
        QTest::newRow("continue") << " Продолжить "
                                  << "#34d399";
        QTest::newRow("search") << "Search more"
                                << "#8b5cf6";
        // No rule matches; the fallback shares its green with the continue rule and differs in the
        // icon.
        QTest::newRow("anything else") << "OK"
                                       << "#34d399";
    }
    void actionStyles()
    {
        QFETCH(QString, label);
        QFETCH(QString, color);
        QCOMPARE(botmarkup::pickActionStyle(label).color.name(), color);
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("opened");
        QTest::newRow("bare host") << "example.com/a"
                                   << "https://example.com/a";
        QTest::newRow("http kept") << "http://example.com"
                                   << "http://example.com";
        QTest::newRow("mailto") << "mailto:a@b.c"
                                << "mailto:a@b.c";
        QTest::newRow("a local file becomes a web address") << "file:///etc/passwd"
                                                            << "https://file///etc/passwd";
        QTest::newRow("javascript refused") << "javascript:alert(1)"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void linkTargets()
    {
        QFETCH(QString, href);
        QFETCH(QString, opened);
        const auto url = botmarkup::linkTarget(href);
        // A refused target is mapped to an empty string, which is what an empty second column
        // stands for.
        QCOMPARE(url ? url->toString() : QString(), opened);
    }

    // A bot's link opens at once only where it shows its own target; a link that shows another
    // address, or words, or names a look-alike host, asks first with the real target.
    void linksThatShowAnotherTargetAsk_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("question");  // the target the question shows; empty: none
        QTest::newRow("shows its target") << "see [https://good.example/a](https://good.example/a)"
                                          << "https://good.example/a"
                                          << "";
        QTest::newRow("shows another address") << "[https://bank.example/statement](https://evil.example/steal)"
                                               << "https://evil.example/steal"
                                               << "https://evil.example/steal";
        QTest::newRow("shows words") << "[your statement](https://evil.example/steal)"
                                     << "https://evil.example/steal"
                                     << "https://evil.example/steal";
        // openLink receives the address alone, not which of the two links was clicked, so one link
        // with a different text is enough to make it ask.
        QTest::newRow("second link to the same target hides behind the first")
            << "[https://evil.example/x](https://evil.example/x) and [https://bank.example](https://evil.example/x)"
            << "https://evil.example/x"
            << "https://evil.example/x";
        QTest::newRow("division slashes in the host")
            << "[https://paypal.com\u2215login\u2215evil.example/](https://paypal.com\u2215login\u2215evil.example/)"
            << "https://paypal.xn--comloginevil-ji5gf.example/"
            << "https://paypal.xn--comloginevil-ji5gf.example/";
        QTest::newRow("look-alike host") << "[https://\u0430pple.com](https://\u0430pple.com)"
                                         << "https://xn--pple-43d.com"
                                         << "https://xn--pple-43d.com";
    }
    void linksThatShowAnotherTargetAsk()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, href);
        QFETCH(QString, question);
        for (const bool confirm : {false, true}) {
            QWidget window;
            (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
            window.resize(600, 400);
            QList<QUrl> opened;
            AiBotContent::Setup setup;
            setup.content = markdown;
            setup.openUrl = [&opened](const QUrl& url) { opened << url; };
            auto* view = new AiBotContent(setup, &window);
            window.show();
            view->openLink(href);
            // The cast gives null when no dialog is open, which is the expected result for a row
            // with an empty question.
            auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(&window));
            QCOMPARE(dialog != nullptr, !question.isEmpty());
            if (dialog) {
                // Zero-width spaces are removed from the shown text, so only the visible
                // characters of the target are compared.
                QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text().remove(QChar(0x200B)),
                         question);
                confirm ? dialog->confirm() : dialog->cancel();
                // The event loop runs for 20 ms, so results delivered through it can arrive before
                // the count below.
                QTest::qWait(20);
            }
            // One address is opened after confirming, or at once when nothing is asked; a
            // cancelled question opens none.
            QCOMPARE(opened.size(), confirm || question.isEmpty() ? 1 : 0);
        }
    }

    void cardTapsAreThrottled()
    {
        FakeClock clock;
        // A throttle of its own keeps this test independent of the shared one and of its last tap.
        // Clock, throttle and list are declared before the view, so they are destroyed after it.
        botmarkup::ActionTapThrottle throttle;
        std::vector<SendMessage> sent;
        AiBotContent::Setup setup;
        setup.content = QStringLiteral("[C:green]OK[/C] **bold** [B:red]HOT[/B]\n[ACTION: Продолжить ]\n[LISTEN:x]");
        setup.conversationId = QStringLiteral("c1");
        setup.topicId = QStringLiteral("t1");
        // std::get throws when the event holds anything other than a SendMessage, so an unexpected
        // event does not pass unnoticed.
        setup.sink = [&](MessengerEvent e) { sent.push_back(std::get<SendMessage>(e)); };
        setup.clock = &clock;
        setup.throttle = &throttle;
        AiBotContent view(setup);
        QCOMPARE(view.cards().size(), 1);
        QVERIFY(!view.textView()->toPlainText().contains(QStringLiteral("[LISTEN")));
        view.cards()[0]->tap();
        clock.advance(std::chrono::milliseconds(1499));
        view.cards()[0]->tap();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].content, QStringLiteral(" Продолжить "));
        QCOMPARE(sent[0].conversationId, QStringLiteral("c1"));
        QCOMPARE(sent[0].topicId, std::optional<QString>(QStringLiteral("t1")));
        // Now 1500 ms have passed since the first tap, which is enough. It also shows that the tap
        // refused at 1499 ms did not restart the interval, for only 1 ms has passed since that
        // one.
        clock.advance(std::chrono::milliseconds(1));
        view.cards()[0]->tap();
        QCOMPARE(sent.size(), size_t(2));
    }
};

// Runs the private slots as tests with an application object. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ChatBotTest)
#include "chat_bot_test.moc"
