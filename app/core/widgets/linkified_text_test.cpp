#include "app/core/router/app_router.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/assistant/presentation/widgets/linkified_text.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace zorva;

namespace {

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

}  // namespace

class LinkifiedTextTest : public QObject {
    Q_OBJECT

private slots:
    void findsLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("none") << "just words, 1.5 and e.g. this" << QStringList{};
        QTest::newRow("web address") << "see https://a.example/x?y=1 now" << QStringList{"https://a.example/x?y=1"};
        QTest::newRow("stops at bracket and quote")
            << "(http://a.example/p) \"https://b.example\"" << QStringList{"http://a.example/p", "https://b.example"};
        QTest::newRow("bare domain with path keeps its full stop")
            << "go to example.com/docs." << QStringList{"example.com/docs."};
        QTest::newRow("bare domain without path drops the full stop")
            << "go to example.com." << QStringList{"example.com"};
        QTest::newRow("e-mail: only the domain") << "write to anna@mail.example.org" << QStringList{"mail.example.org"};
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
            QCOMPARE(text.mid(link.start, link.length), link.text);
            found << link.text;
        }
        QCOMPARE(found, links);
    }

    void tapsLeadWhereTheyShould_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");  // location, or the opened address
        using K = LinkTap::Kind;
        QTest::newRow("own room link") << "https://zorva.test/room/ab%26c" << int(K::Go)
                                       << "/dashboard/voice?publicCode=ab%26c";
        QTest::newRow("own room link, bare")
            << "zorva.test/room/abc" << int(K::Go) << "/dashboard/voice?publicCode=abc";
        QTest::newRow("own user link") << "HTTPS://zorva.test/u/anna" << int(K::Push) << "/dashboard/user/anna";
        QTest::newRow("own user link, trailing slash")
            << "https://zorva.test/u/anna/" << int(K::OpenBrowser) << "https://zorva.test/u/anna/";
        QTest::newRow("other host room") << "https://other.example/room/abc" << int(K::OpenBrowser)
                                         << "https://other.example/room/abc";
        QTest::newRow("bare domain") << "example.com/docs." << int(K::OpenBrowser) << "https://example.com/docs.";
        QTest::newRow("unparsable") << "http://exa mple.com" << int(K::Ignore) << "";
    }

    void tapsLeadWhereTheyShould()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(QString, target);
        const LinkTap tap = linkTapFor(link, {QStringLiteral("zorva.test")});
        QCOMPARE(int(tap.kind), kind);
        QCOMPARE(tap.kind == LinkTap::Kind::OpenBrowser ? tap.url.toString() : tap.location, target);
    }

    void outsideTextStaysText()
    {
        RecordingLauncher launcher;
        TextStyle style;
        LinkifiedText plain(QStringLiteral("<b>bold</b> & more"), style, std::nullopt, &launcher);
        QCOMPARE(plain.textFormat(), Qt::PlainText);
        LinkifiedText linked(QStringLiteral("<img src=x> see example.com/<b>"), style, std::nullopt, &launcher);
        QCOMPARE(linked.textFormat(), Qt::RichText);
        QVERIFY(!linked.text().contains(QLatin1String("<img")));
        QVERIFY(linked.text().contains(QLatin1String("&lt;img src=x&gt;")));
        QCOMPARE(linked.links().size(), 1);
        QCOMPARE(linked.links().first().text, QStringLiteral("example.com/"));
        // The link is blue, underlined in that blue at 40 % opacity.
        QTextDocument document;
        document.setHtml(linked.text());
        QTextCursor cursor(&document);
        cursor.setPosition(int(linked.plainText().indexOf(QLatin1String("example")) + 2));
        const QTextCharFormat link = cursor.charFormat();
        QCOMPARE(link.foreground().color(), LinkifiedText::defaultLinkColor());
        QVERIFY(link.fontUnderline());
        QCOMPARE(link.underlineColor(), QColor(33, 150, 243, 102));
    }

    void tapsGoThroughRouterOrBrowser()
    {
        testing::FixedRedirectSession session;
        AppRouter router(session);
        router.start();
        QCoro::waitFor(router.settle());
        RecordingLauncher launcher;
        auto* text = new LinkifiedText(QStringLiteral("x example.com y"), TextStyle{}, std::nullopt, &launcher,
                                       router.currentPage());
        text->tapLink(0);
        QCOMPARE(launcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
        const QString own = buildLinkHosts().value(0);
        if (!own.isEmpty()) {
            text->setLinkText(QStringLiteral("join http://%1/room/r1").arg(own));
            text->tapLink(0);
            QCoro::waitFor(router.settle());
            QCOMPARE(router.currentLocation(), QStringLiteral("/dashboard/voice?publicCode=r1"));
        }
    }

    void assistantSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");  // links marked with a leading "@"
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no link") << "hello" << QStringList{"hello"};
        QTest::newRow("link inside") << "see https://a.example/x) now"
                                     << QStringList{"see ", "@https://a.example/x", ") now"};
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
            QCOMPARE(span.style, span.link ? linkStyle : style);
            got << (span.link ? QLatin1Char('@') + span.text : span.text);
        }
        QCOMPARE(got, pieces);
        RecordingLauncher launcher;
        QVERIFY(openSpanLink(QStringLiteral("https://a.example/x"), &launcher));
        QVERIFY(!openSpanLink(QStringLiteral("http://a b"), &launcher));
        QCOMPARE(launcher.opened.size(), 1);
    }
};

QTEST_MAIN(LinkifiedTextTest)
#include "linkified_text_test.moc"
