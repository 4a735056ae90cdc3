/*
 * Tests the path from a text with links to what a tap opens: finding, shortening, isolating,
 * asking and routing, along with the assistant's separate link splitter. Pure functions are called
 * directly with tables of inputs. Where a question may come up, a real window with a language
 * scope is built, the link is tapped, the dialog is answered, and a recording launcher shows what
 * would have been opened. The dialog's text is compared after its zero-width breaks are removed,
 * because they are there for wrapping only.
 */
#include "app/core/router/app_router.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/assistant/presentation/widgets/linkified_text.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using namespace zorva;

namespace {

// Stands in for the system's launcher: it notes each address and reports success, so no browser
// starts during a test. Tests read `opened` to learn both whether an address got through and which
// one.
class RecordingLauncher : public engine::UrlLauncherPlugin {
public:
    QList<QUrl> opened;
    bool canLaunch(const QUrl& url) const override { return url.isValid(); }
    bool launch(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

// The percent-encoded UTF-8 bytes of one character, as a link carries it.
QString percentEncoded(char16_t c) { return QString::fromLatin1(QString(QChar(c)).toUtf8().toPercentEncoding()); }

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row; the private members at the end are
// helpers and are not run.
class LinkifiedTextTest : public QObject {
    Q_OBJECT

private slots:
    void findsLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        // Neither is a link, because the last label needs at least two letters: "1.5" ends in a
        // digit and "e.g" in a single letter.
        QTest::newRow("none") << "just words, 1.5 and e.g. this" << QStringList{};
        QTest::newRow("web address") << "see https://a.example/x?y=1 now" << QStringList{"https://a.example/x?y=1"};
        QTest::newRow("stops at bracket and quote")
            << "(http://a.example/p) \"https://b.example\"" << QStringList{"http://a.example/p", "https://b.example"};
        // A full stop is an ordinary character within a path, so it stays part of the link here.
        // In the next row there is no path, and a "." with no letters after it cannot belong to
        // the domain.
        QTest::newRow("bare domain with path keeps its full stop")
            << "go to example.com/docs." << QStringList{"example.com/docs."};
        QTest::newRow("bare domain without path drops the full stop")
            << "go to example.com." << QStringList{"example.com"};
        // "@" fits no label, so the match can begin only after it, at "mail".
        QTest::newRow("e-mail: only the domain") << "write to anna@mail.example.org" << QStringList{"mail.example.org"};
        // The pattern checks the form of a name and not whether such a domain exists, so a file
        // name with an ending of 2 to 12 letters counts as a link.
        QTest::newRow("file name") << "open name.txt please" << QStringList{"name.txt"};
        QTest::newRow("capital scheme") << "HTTPS://X.EXAMPLE/A" << QStringList{"HTTPS://X.EXAMPLE/A"};
        QTest::newRow("two, no overlap") << "a.io b.dev/x" << QStringList{"a.io", "b.dev/x"};
    }

    void findsLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const TextLink& link : findTextLinks(text)) {
            // The offsets must cut exactly the link out of the text, as withShownLinks copies
            // everything between them unchanged.
            QCOMPARE(text.mid(link.start, link.length), link.text);
            found << link.text;
        }
        QCOMPARE(found, links);
    }

    // Every direction control: a name drops it, a link ends at it, and a link that carries it
    // percent-encoded asks first, showing the control where it sits.
    void directionControls_data()
    {
        QTest::addColumn<int>("control");
        for (char16_t c :
             {0x200E, 0x200F, 0x061C, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
            QTest::addRow("U+%04X", unsigned(c)) << int(c);
    }

    void directionControls()
    {
        QFETCH(int, control);
        const QString c{QChar(char16_t(control))};
        // Confirms that the character counts as a control; the checks below rest on that.
        QVERIFY(isBidiControl(char16_t(control)));

        QCOMPARE(isolatedName(QStringLiteral("Anna ") + c + QStringLiteral("fdp.exe")), QStringLiteral("Anna fdp.exe"));

        // The link ends at the control; what follows is a link of its own ("txt.exe" is a bare
        // domain), and each shows in its own order whatever the control does to the text around.
        const QString text = QStringLiteral("see https://good.example/exe.png") + c
            + QStringLiteral("txt.exe, good.example/a") + c + QStringLiteral("b");
        // Three links come out. The lone "b" after the second control has no dot and stays plain
        // text.
        QList<TextLink> links = findTextLinks(text);
        QStringList found;
        for (const TextLink& link : links)
            found << link.text;
        QCOMPARE(found,
                 (QStringList{QStringLiteral("https://good.example/exe.png"), QStringLiteral("txt.exe"),
                              QStringLiteral("good.example/a")}));
        // The text holds a control, so each link gets its isolates; without them an override such
        // as U+202E would turn round the letters that follow it.
        const QString shown = withShownLinks(text, links);
        // Puts the text on one line, so that the horizontal positions of its characters can be
        // compared.
        QTextLayout layout(shown, QFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QTextLine line = layout.lineAt(0);
        for (const TextLink& link : links) {
            QCOMPARE(shown.mid(link.start, link.length), link.text);
            // The first character of a link must stand to the left of its last one. Had a control
            // reordered the link, the two would have changed places.
            QVERIFY2(line.cursorToX(link.start) < line.cursorToX(link.start + link.length - 1), qPrintable(link.text));
        }

        // For U+202E this gives "%E2%80%AE". The link finder sees only "%", digits and letters, so
        // the link does not end there, and it is the decoding in linkOpenNeedsQuestion that
        // notices the control.
        const QString encoded =
            QStringLiteral("https://good.example/") + percentEncoded(char16_t(control)) + QStringLiteral("txt.exe");
        // The question writes the control as its percent-escape again, which is why the expected
        // text equals the link itself. Agreeing opens it once, cancelling not at all.
        QCOMPARE(tapAndAnswer(encoded, true), (Tapped{true, encoded, 1}));
        QCOMPARE(tapAndAnswer(encoded, false), (Tapped{true, encoded, 0}));
    }

    // A name without controls keeps its letters; one that reads right to left, in part or whole,
    // is enclosed in an isolate so that it cannot reorder the text around it.
    void namesWithoutControlsKeepTheirLetters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isolated");
        QTest::newRow("latin") << "Anna Petrova" << false;
        QTest::newRow("arabic") << "\u0623\u062D\u0645\u062F" << true;
        // The joiner U+200D inside the emoji is not a direction control and has to survive, or the
        // pair would fall apart into two pictures. The Hebrew letters are what calls for the
        // isolate.
        QTest::newRow("mixed with a joiner") << "Team \U0001F468\u200D\U0001F469 \u05E9\u05DC\u05D5\u05DD" << true;
    }

    void namesWithoutControlsKeepTheirLetters()
    {
        QFETCH(QString, name);
        QFETCH(bool, isolated);
        // The expected value keeps each character of the name and only adds the isolate's opening
        // and closing marks around it.
        QCOMPARE(isolatedName(name),
                 isolated ? QChar(kFirstStrongIsolate) + name + QChar(kPopDirectionalIsolate) : name);
    }

    // Which taps ask first, and what the question shows.
    void questionBeforeOpening_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("shown");  // the question's target
        // 22 + 80 + 11 = 113 characters, well over the 64 that are shown in full.
        const QString longLink =
            QStringLiteral("https://files.example/") + QString(80, QLatin1Char('a')) + QStringLiteral("/report.exe");
        QTest::newRow("plain link") << "https://good.example/a?b=1" << false << "";
        QTest::newRow("bare domain") << "good.example/docs" << false << "";
        // Decoding gives a space, which is no direction control, and the shown text still parses
        // to the target, so nothing is asked.
        QTest::newRow("encoded space") << "https://good.example/a%20b" << false << "";
        QTest::newRow("encoded override")
            << "https://good.example/%E2%80%AEtxt.exe" << true << "https://good.example/%E2%80%AEtxt.exe";
        // "%D0%B4" is a Cyrillic letter and is shown as that letter, while "%E2%80%8F" is the
        // control U+200F and stays visible as its escape.
        QTest::newRow("encoded letters show decoded")
            << "https://good.example/%D0%B4%E2%80%8F" << true << "https://good.example/\u0434%E2%80%8F";
        // Asks because of its length alone: the shortened text is no longer the target. The
        // question then shows the address in full.
        QTest::newRow("long link") << longLink << true << longLink;
        // Hosts that pass for others ask, showing the host as the punycode it is.
        QTest::newRow("cyrillic a in the host")
            << "https://\u0430pple.com/login" << true << "https://xn--pple-43d.com/login";
        QTest::newRow("whole cyrillic look-alike")
            << "https://\u0430\u0440\u0440\u04CF\u0435.com" << true << "https://xn--80ak6aa92e.com";
        QTest::newRow("look-alike written in punycode")
            << "https://xn--pple-43d.com/" << true << "https://xn--pple-43d.com/";
        // U+2215 looks like "/" but does not end the host. All that stands before the last real
        // "/" is therefore the host, and the punycode form makes this visible.
        QTest::newRow("division slashes in the host") << "https://paypal.com\u2215login\u2215evil.example/" << true
                                                      << "https://paypal.xn--comloginevil-ji5gf.example/";
        // Letters beyond ASCII are not enough to ask: an accented Latin letter leaves the host
        // free of a question.
        QTest::newRow("accented latin host") << "https://b\u00FCcher.example/" << false << "";
    }

    void questionBeforeOpening()
    {
        QFETCH(QString, link);
        QFETCH(bool, asked);
        QFETCH(QString, shown);
        // With agreement the address opens once whether or not a question came, so this line
        // covers both kinds of row. Only the rows that ask have something to cancel, which the
        // next check does.
        QCOMPARE(tapAndAnswer(link, true), (Tapped{asked, shown, 1}));
        if (asked)
            QCOMPARE(tapAndAnswer(link, false), (Tapped{true, shown, 0}));
    }

    // The question about a link of 5,000 characters fits the window: its address scrolls, its
    // buttons stay on screen and answer.
    void longLinkQuestionKeepsItsButtonsOnScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("window");
        QTest::newRow("en") << "en" << QSize(720, 560);
        QTest::newRow("ar") << "ar" << QSize(720, 560);
        QTest::newRow("en, short window") << "en" << QSize(480, 260);
    }
    void longLinkQuestionKeepsItsButtonsOnScreen()
    {
        QFETCH(QString, language);
        QFETCH(QSize, window);
        // 5,022 characters in all, far more than the card can show at once in any of the window
        // sizes.
        const QString link = QStringLiteral("https://files.example/") + QString(5000, QLatin1Char('a'));
        QWidget root;
        // The question takes its words from this scope; without one openExternalLink gives up and
        // no dialog would appear.
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        root.resize(window);
        RecordingLauncher launcher;
        auto* text = new LinkifiedText(link, TextStyle{}, std::nullopt, &launcher, &root);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        text->tapLink(0);
        // Looked up directly after the tap, without a wait: the dialog has to be in place by the
        // time tapLink returns.
        auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(&root));
        QVERIFY(dialog);
        const QRect shown = root.rect();
        // Maps a button into the window's coordinates, so that its rectangle can be compared with
        // the window's own.
        const auto placed = [&root](const QAbstractButton* button) {
            return QRect(button->mapTo(&root, QPoint(0, 0)), button->size());
        };
        // The dialog rises into place, and a loaded machine can hold back the rise's last step: waited
        // for, then checked button by button so that a failure says where each one is.
        const bool risen = QTest::qWaitFor([&] {
            return shown.contains(placed(dialog->confirmButton())) && shown.contains(placed(dialog->cancelButton()));
        });
        Q_UNUSED(risen);
        for (QAbstractButton* button : {dialog->confirmButton(), dialog->cancelButton()}) {
            const QRect at = placed(button);
            QVERIFY2(
                shown.contains(at),
                qPrintable(QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
            QVERIFY(button->isVisible());
        }
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        QVERIFY(message->text().remove(QChar(0x200B)).startsWith(QStringLiteral("https://files.example/aaa")));
        auto* scroll = dialog->findChild<QScrollArea*>();
        // A scroll range above zero means that the address is taller than its view and can be
        // scrolled, instead of pushing the buttons out.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        // Saves a picture of the window for looking at by eye, only when the environment variable
        // is set; no check depends on it.
        if (!qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            root.grab().save(QStringLiteral("/tmp/link_question_%1_%2x%3.png")
                                 .arg(language)
                                 .arg(window.width())
                                 .arg(window.height()));
        // A real click at the button's place, not a call of confirm(), so the test also covers
        // that the button can be reached.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !launcher.opened.isEmpty(); }, 1000));
        // What opens is the link as written, without the zero-width breaks that the question's
        // text carries.
        QCOMPARE(launcher.opened.first().toString(), link);
    }

    // Text that names another address than the one it leads to asks, as does a lone control.
    void shownTextOtherThanTarget_data()
    {
        // These cases call linkOpenNeedsQuestion directly. A LinkifiedText takes both the shown
        // text and the target from the same link, so it could not produce a pair that names two
        // different hosts.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("asked");
        QTest::newRow("same") << "https://good.example/x"
                              << "https://good.example/x" << false;
        // QUrl lowers the case of scheme and host when it parses, so the two compare as equal.
        QTest::newRow("same, letter case of host") << "HTTPS://GOOD.example/x"
                                                   << "https://good.example/x" << false;
        QTest::newRow("bare shown") << "good.example"
                                    << "https://good.example" << false;
        QTest::newRow("other host") << "good.example"
                                    << "https://evil.example" << true;
        QTest::newRow("other path") << "https://good.example/a"
                                    << "https://good.example/b" << true;
        QTest::newRow("control in the shown text") << "https://good.example/\u202Ex"
                                                   << "https://good.example/x" << true;
        QTest::newRow("not an address") << "click here"
                                        << "https://good.example" << true;
    }

    void shownTextOtherThanTarget()
    {
        QFETCH(QString, shown);
        QFETCH(QString, target);
        QFETCH(bool, asked);
        QCOMPARE(linkOpenNeedsQuestion(shown, QUrl(target)), asked);
    }

    void longLinksShowShortened()
    {
        const QString longLink =
            QStringLiteral("https://files.example/") + QString(80, QLatin1Char('a')) + QStringLiteral("/report.exe");
        const QString text = QStringLiteral("get ") + longLink + QStringLiteral(" or a.io now");
        QList<TextLink> links = findTextLinks(text);
        const QString shown = withShownLinks(text, links);
        QCOMPARE(links.size(), 2);
        const QString cut = shortenedLink(longLink);
        // The cut link fills the limit exactly: 42 characters from the start, the "…" and 21 from
        // the end. The start holds the host and 20 of the letters, the end 10 letters and
        // "/report.exe".
        QCOMPARE(cut.size(), kMaxShownLinkLength);
        QVERIFY(cut.startsWith(QLatin1String("https://files.example/")));
        QVERIFY(cut.endsWith(QLatin1String("/report.exe")));
        // There is no direction control in the text, so no isolates may appear in it either.
        QCOMPARE(shown, QStringLiteral("get ") + cut + QStringLiteral(" or a.io now"));
        QCOMPARE(shown.mid(links[0].start, links[0].length), cut);
        QCOMPARE(links[0].text, longLink);
        // The second link has moved with the shortening: it starts at 121 in the original text (4
        // + 113 + 4) and at 72 in the shown one (4 + 64 + 4).
        QCOMPARE(shown.mid(links[1].start, links[1].length), QStringLiteral("a.io"));
        QCOMPARE(shortenedLink(QStringLiteral("a.io")), QStringLiteral("a.io"));

        RecordingLauncher launcher;
        LinkifiedText label(text, TextStyle{}, std::nullopt, &launcher);
        QVERIFY(label.text().contains(cut));
        // The whole link must not appear in the HTML, not even in the anchor, which carries an
        // index.
        QVERIFY(!label.text().contains(longLink));
    }

    void tapsLeadWhereTheyShould_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");  // location, or the opened address
        using K = LinkTap::Kind;
        // "%26" is decoded to "&" as part of the room code and escaped again for the query, so the
        // two sides look alike.
        QTest::newRow("own room link") << "https://zorva.test/room/ab%26c" << int(K::Go)
                                       << "/dashboard/voice?publicCode=ab%26c";
        QTest::newRow("own room link, bare")
            << "zorva.test/room/abc" << int(K::Go) << "/dashboard/voice?publicCode=abc";
        QTest::newRow("own user link") << "HTTPS://zorva.test/u/anna" << int(K::Push) << "/dashboard/user/anna";
        // The trailing slash leaves the last segment empty, so there is no user to show and the
        // address goes to the browser as it is.
        QTest::newRow("own user link, trailing slash")
            << "https://zorva.test/u/anna/" << int(K::OpenBrowser) << "https://zorva.test/u/anna/";
        // The path alone decides nothing: "/room/" leads into the program only on one of its own
        // hosts.
        QTest::newRow("other host room") << "https://other.example/room/abc" << int(K::OpenBrowser)
                                         << "https://other.example/room/abc";
        QTest::newRow("bare domain") << "example.com/docs." << int(K::OpenBrowser) << "https://example.com/docs.";
        // The space makes the host invalid, and strict parsing does not mend it, so the tap does
        // nothing.
        QTest::newRow("unparsable") << "http://exa mple.com" << int(K::Ignore) << "";
    }

    void tapsLeadWhereTheyShould()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(QString, target);
        // The own host is passed in, so these rows do not depend on the build settings.
        const LinkTap tap = linkTapFor(link, {QStringLiteral("zorva.test")});
        QCOMPARE(int(tap.kind), kind);
        // One column serves both outcomes: the address for the browser, the location for a route,
        // and an empty location when the tap is ignored.
        QCOMPARE(tap.kind == LinkTap::Kind::OpenBrowser ? tap.url.toString() : tap.location, target);
    }

    void outsideTextStaysText()
    {
        RecordingLauncher launcher;
        TextStyle style;
        LinkifiedText plain(QStringLiteral("<b>bold</b> & more"), style, std::nullopt, &launcher);
        QCOMPARE(plain.textFormat(), Qt::PlainText);
        // The link ends at the "<" of the tag, which leaves "example.com/". The tags on both sides
        // of it are outside text and have to come out escaped.
        LinkifiedText linked(QStringLiteral("<img src=x> see example.com/<b>"), style, std::nullopt, &launcher);
        QCOMPARE(linked.textFormat(), Qt::RichText);
        QVERIFY(!linked.text().contains(QLatin1String("<img")));
        QVERIFY(linked.text().contains(QLatin1String("&lt;img src=x&gt;")));
        QCOMPARE(linked.links().size(), 1);
        QCOMPARE(linked.links().first().text, QStringLiteral("example.com/"));
        // The link is blue, underlined in that blue at 40 % opacity.
        QTextDocument document;
        // The HTML is read by Qt's own rich text parser, so the checks look at the format that
        // results and not at the wording of the style.
        document.setHtml(linked.text());
        QTextCursor cursor(&document);
        // Nothing here is shortened or isolated, so a place in the plain text is the same place in
        // the document. Two characters further on, the cursor stands inside the link.
        cursor.setPosition(int(linked.plainText().indexOf(QLatin1String("example")) + 2));
        const QTextCharFormat link = cursor.charFormat();
        QCOMPARE(link.foreground().color(), LinkifiedText::defaultLinkColor());
        QVERIFY(link.fontUnderline());
        // 102 is 40 % of 255, the underline's alpha.
        QCOMPARE(link.underlineColor(), QColor(33, 150, 243, 102));
    }

    void tapsGoThroughRouterOrBrowser()
    {
        testing::FixedRedirectSession session;
        AppRouter router(session);
        router.start();
        QCoro::waitFor(router.settle());
        RecordingLauncher launcher;
        // The label is a child of the router's current page, because tapLink looks for the
        // navigator among what lies above the label.
        auto* text = new LinkifiedText(QStringLiteral("x example.com y"), TextStyle{}, std::nullopt, &launcher,
                                       router.currentPage());
        text->tapLink(0);
        // A plain host needs no question, so the address must have been opened by the time tapLink
        // returns.
        QCOMPARE(launcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
        const QString own = buildLinkHosts().value(0);
        // A build without hosts of its own has no link that leads into the program, so this half
        // runs only when there is one.
        if (!own.isEmpty()) {
            text->setLinkText(QStringLiteral("join http://%1/room/r1").arg(own));
            text->tapLink(0);
            // The location is read only after the router has settled, since going there may take
            // further turns of the event loop.
            QCoro::waitFor(router.settle());
            QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/voice?publicCode=r1"));
        }
    }

    void assistantLinksEndAtControls()
    {
        QStringList got;
        for (const LinkSpan& span : linkifiedSpans(QStringLiteral("https://a.example/exe.png\u202Etxt.exe"), {}, {}))
            got << (span.link ? QLatin1Char('@') + span.text : span.text);
        // The text splits at the control. Unlike findTextLinks, this splitter does not count bare
        // domains, so "txt.exe" stays plain text together with the control before it.
        QCOMPARE(got, (QStringList{QStringLiteral("@https://a.example/exe.png"), QStringLiteral("\u202Etxt.exe")}));
    }

    void assistantSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");  // links marked with a leading "@"
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no link") << "hello" << QStringList{"hello"};
        QTest::newRow("link inside") << "see https://a.example/x) now"
                                     << QStringList{"see ", "@https://a.example/x", ") now"};
        // This splitter also ends a link at "]", which findTextLinks would take as part of the
        // address. The next two rows show further differences: capital schemes and bare domains
        // are no links here.
        QTest::newRow("stops at brackets") << "[http://b.example]" << QStringList{"[", "@http://b.example", "]"};
        QTest::newRow("capital scheme is no link") << "HTTPS://A.EXAMPLE" << QStringList{"HTTPS://A.EXAMPLE"};
        QTest::newRow("bare domain is no link") << "example.com" << QStringList{"example.com"};
    }

    void assistantSpans()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        TextStyle style;
        TextStyle linkStyle;
        linkStyle.color = LinkifiedText::defaultLinkColor();
        QStringList got;
        for (const LinkSpan& span : linkifiedSpans(text, style, linkStyle)) {
            // A piece has to carry the style of its kind; the two styles differ in colour, so a
            // mix-up shows.
            QCOMPARE(span.style, span.link ? linkStyle : style);
            got << (span.link ? QLatin1Char('@') + span.text : span.text);
        }
        QCOMPARE(got, pieces);
        RecordingLauncher launcher;
        QVERIFY(openSpanLink(QStringLiteral("https://a.example/x"), &launcher));
        // An address with a space in its host is refused and must not reach the launcher, so the
        // count below stays at one.
        QVERIFY(!openSpanLink(QStringLiteral("http://a b"), &launcher));
        QCOMPARE(launcher.opened.size(), 1);
    }

private:
    // The outcome of one tap in a form that a single comparison checks. `opened` is -1 when the
    // text did not hold exactly one link and nothing was tapped.
    struct Tapped {
        bool asked = false;
        QString shown;  // the target the question showed
        int opened = 0;
        bool operator==(const Tapped&) const = default;
    };

    // Taps the one link of `link` in a window with its language, answers a question if one comes,
    // and counts what the launcher opened.
    Tapped tapAndAnswer(const QString& link, bool confirm)
    {
        QWidget window;
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(QStringLiteral("en"));
        window.resize(600, 400);
        RecordingLauncher launcher;
        auto* text = new LinkifiedText(link, TextStyle{}, std::nullopt, &launcher, &window);
        window.show();
        Tapped out;
        // A wrong number of links is reported through the result, since the QVERIFY macros return
        // without a value and do not fit a function that returns one. The caller's comparison then
        // fails and prints the count.
        if (text->links().size() != 1)
            return {false, QStringLiteral("links: %1").arg(text->links().size()), -1};
        text->tapLink(0);
        if (auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(&window))) {
            out.asked = true;
            // Without the zero-width breaks that let a long address wrap.
            out.shown = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text().remove(QChar(0x200B));
            // A wrong title replaces the shown target, so the caller's comparison fails on it
            // without a field of its own.
            if (dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text() != QStringLiteral("Open this link?"))
                out.shown = QStringLiteral("wrong title");
            confirm ? dialog->confirm() : dialog->cancel();
        }
        // After agreement the launcher may be called a little later, so this waits up to a second
        // and ends as soon as something opens; if nothing does, the count of 0 tells the caller.
        // After a cancel there is no event to wait for, and 20 ms give a mistaken opening time to
        // show up.
        if (confirm)
            (void)QTest::qWaitFor([&] { return !launcher.opened.isEmpty(); }, 1000);
        else
            QTest::qWait(20);
        out.opened = int(launcher.opened.size());
        return out;
    }
};

// Creates the application object that the widgets need and runs the slots. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(LinkifiedTextTest)
#include "linkified_text_test.moc"
