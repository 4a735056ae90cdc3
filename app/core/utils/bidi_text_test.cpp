#include "app/core/testing/hostile_text.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/link_host.h"

#include <QTest>
#include <QTextLayout>

using namespace zorva;

class BidiTextTest : public QObject {
    Q_OBJECT

private slots:
    void namesShowWithoutControlsInTheirOwnDirection_data() { testing::addHostileNameRows(); }
    void namesShowWithoutControlsInTheirOwnDirection()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        QCOMPARE(isolatedName(written), shown);
        // Shown again, a name stays as it is.
        QCOMPARE(isolatedName(shown), shown);
        QVERIFY(!nameInitial(written).isEmpty());
        QVERIFY(!containsBidiControl(nameInitial(written)));
    }

    // Message text loses what reorders or hides its letters and keeps what writing needs: the
    // shared table, and emoji sequences whose joiners stand beside a skin tone or a presentation
    // selector.
    void outsideTextKeepsWritingAndDropsHiddenControls_data()
    {
        testing::addHostileTextRows();
        const QString heartOnFire = QStringLiteral("\u2764\uFE0F\u200D\U0001F525");
        const QString astronaut = QStringLiteral("\U0001F9D1\U0001F3FD\u200D\U0001F680");
        const QString pirateFlag = QStringLiteral("\U0001F3F4\u200D\u2620\uFE0F");
        const QString devanagari = QStringLiteral("\u0915\u094D\u200D\u0937");
        QTest::newRow("heart on fire") << heartOnFire << heartOnFire;
        QTest::newRow("skin tone before a joiner") << astronaut << astronaut;
        QTest::newRow("symbol after a joiner") << pirateFlag << pirateFlag;
        QTest::newRow("indic half form") << devanagari << devanagari;
        QTest::newRow("joiner hidden behind an override")
            << QStringLiteral("\U0001F468\u202E\u200D\U0001F469") << QStringLiteral("\U0001F468\u200D\U0001F469");
        QTest::newRow("joiners at the edges") << QStringLiteral("\u200Dok\u200C") << QStringLiteral("ok");
        QTest::newRow("line breaks stay") << QStringLiteral("one\n\u202Etwo") << QStringLiteral("one\ntwo");
    }
    void outsideTextKeepsWritingAndDropsHiddenControls()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        QCOMPARE(shownOutsideText(written), shown);
        QCOMPARE(shownOutsideText(shown), shown);
        // As one line inside other text it is isolated as a name is.
        QCOMPARE(isolatedOutsideText(written), isolatedName(shown));
    }

    // A quoted name is cut at its bound, never inside a surrogate pair, and still isolated.
    void quotedNamesAreCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("short") << QStringLiteral("Ann") << QStringLiteral("Ann");
        QTest::newRow("long") << QString(70, QLatin1Char('a')) << QString(64, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("pair at the cut") << QString(63, QLatin1Char('a')) + emoji + QStringLiteral("b")
                                         << QString(63, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("long with override") << QStringLiteral("\u202E") + QString(80, QLatin1Char('x'))
                                            << QString(64, QLatin1Char('x')) + QChar(0x2026);
        QTest::newRow("long arabic") << QString(70, QChar(0x0645))
                                     << QChar(kFirstStrongIsolate) + QString(64, QChar(0x0645)) + QChar(0x2026)
                + QChar(kPopDirectionalIsolate);
    }
    void quotedNamesAreCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(isolatedName(name, kMaxQuotedNameLength), shown);
    }

    // A right-to-left name followed by text (a preview "name: 12 items") keeps that text after it
    // and in its order: each character of it lies right of the one before.
    void textAfterAnIsolatedNameKeepsItsOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("arabic") << QStringLiteral("\u0645\u062D\u0645\u062F");
        QTest::newRow("arabic with override") << QStringLiteral("\u0645\u062D\u0645\u062F\u202E");
        QTest::newRow("hebrew and digits") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 7");
    }
    void textAfterAnIsolatedNameKeepsItsOrder()
    {
        QFETCH(QString, name);
        const QString after = QStringLiteral(": 12 items");
        const QString line = isolatedName(name) + after;
        QTextLayout layout(line, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QTextLine text = layout.lineAt(0);
        const qsizetype start = line.size() - after.size();
        for (qsizetype i = start + 1; i < line.size(); ++i)
            QVERIFY2(text.cursorToX(int(i)) > text.cursorToX(int(i - 1)), qPrintable(QString::number(i)));
        // Before it, the whole name.
        for (qsizetype i = 0; i < start; ++i)
            QVERIFY(text.cursorToX(int(i)) <= text.cursorToX(int(start)));
    }

    // In a right-to-left line a handle, an amount with its unit and a range of times stay one piece
    // in their own order: each character of the run lies right of the one before, wherever the run
    // stands among Arabic words.
    void leftToRightRunsKeepTheirOrderInRightToLeftLines_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("after");
        const QString arabic = QStringLiteral("\u0644\u062F\u064A\u0643: ");
        QTest::newRow("handle alone") << QString() << userHandle(QStringLiteral("ann")) << QString();
        QTest::newRow("handle in a sentence") << arabic << userHandle(QStringLiteral("ann_1")) << arabic;
        QTest::newRow("handle with an override") << arabic << userHandle(QStringLiteral("ann\u202Egpj")) << QString();
        QTest::newRow("balance alone") << QString() << leftToRightRun(QStringLiteral("1000 \u03BCZRV")) << QString();
        QTest::newRow("balance after a word")
            << arabic << leftToRightRun(QStringLiteral("-2.5 \u03BCZRV")) << QString();
        QTest::newRow("time range") << QString() << leftToRightRun(QStringLiteral("09:00 \u2013 10:30")) << arabic;
    }
    void leftToRightRunsKeepTheirOrderInRightToLeftLines()
    {
        QFETCH(QString, before);
        QFETCH(QString, run);
        QFETCH(QString, after);
        QCOMPARE(run.front(), QChar(kLeftToRightIsolate));
        QCOMPARE(run.back(), QChar(kPopDirectionalIsolate));
        QVERIFY(!containsBidiControl(run.mid(1, run.size() - 2)));
        const QString line = before + run + after;
        QTextLayout layout(line, QFont());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QTextLine text = layout.lineAt(0);
        const qsizetype first = before.size() + 1;
        const qsizetype last = before.size() + run.size() - 1;
        // The cursor at the run's first character stands on a direction boundary; from the second
        // on, each one lies right of the one before (the first is left of the second).
        for (qsizetype i = first + 2; i < last; ++i)
            QVERIFY2(text.cursorToX(int(i)) > text.cursorToX(int(i - 1)), qPrintable(QString::number(i)));
    }

    // A server's line in a right-to-left screen: an amount with its unit keeps its order, an Arabic
    // line reads right to left in a left-to-right one, and controls of its own are dropped.
    void isolatedTextsReadInTheirOwnDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::LayoutDirection>("line");
        QTest::addColumn<bool>("readsRightward");
        QTest::newRow("amount in a right-to-left line") << QStringLiteral("1000 \u03BCZRV") << Qt::RightToLeft << true;
        QTest::newRow("words in a right-to-left line") << QStringLiteral("Voice assistant") << Qt::RightToLeft << true;
        QTest::newRow("override dropped") << QStringLiteral("20000 \u202E\u03BCZRV") << Qt::RightToLeft << true;
        QTest::newRow("arabic in a left-to-right line")
            << QStringLiteral("\u0645\u0633\u0627\u0639\u062F 5") << Qt::LeftToRight << false;
    }
    void isolatedTextsReadInTheirOwnDirection()
    {
        QFETCH(QString, text);
        QFETCH(Qt::LayoutDirection, line);
        QFETCH(bool, readsRightward);
        const QString run = isolatedText(text);
        QCOMPARE(run.front(), QChar(kFirstStrongIsolate));
        QCOMPARE(run.back(), QChar(kPopDirectionalIsolate));
        QCOMPARE(run.mid(1, run.size() - 2), withoutBidiControls(text));
        const QString shown = QStringLiteral("\u2022 ") + run;
        QTextLayout layout(shown, QFont());
        QTextOption option;
        option.setTextDirection(line);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QTextLine laid = layout.lineAt(0);
        // Inside the run, from its second character on (the first stands on a direction boundary),
        // each character lies on the side the run reads to of the one before; the digits too.
        for (qsizetype i = 5; i < shown.size() - 1; ++i) {
            const qreal before = laid.cursorToX(int(i - 1)), at = laid.cursorToX(int(i));
            if (shown.at(i - 1) == QLatin1Char(' ') || shown.at(i) == QLatin1Char(' '))
                continue;  // spaces between words of the other direction may sit on a boundary
            QVERIFY2(readsRightward ? at > before : at < before, qPrintable(QString::number(i)));
        }
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("latin") << "anna"
                               << "A";
        QTest::newRow("leading override") << "\u202Eeve"
                                          << "E";
        QTest::newRow("isolated arabic") << isolatedName("\u0645\u062D") << "\u0645";
        QTest::newRow("controls and space only") << "\u202E \u2069"
                                                 << "?";
        QTest::newRow("outside the basic plane") << "\U0001D400bc"
                                                 << "\U0001D400";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(nameInitial(name), initial);
    }

    // Hosts that pass for others, in ICU's confusables data, and hosts that do not.
    void deceptiveHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("deceptive");
        QTest::addColumn<QString>("ascii");
        QTest::newRow("ascii") << "apple.com" << false << "apple.com";
        QTest::newRow("cyrillic a among latin") << "\u0430pple.com" << true << "xn--pple-43d.com";
        QTest::newRow("whole cyrillic look-alike")
            << "\u0430\u0440\u0440\u04CF\u0435.com" << true << "xn--80ak6aa92e.com";
        QTest::newRow("look-alike written in punycode") << "xn--pple-43d.com" << true << "xn--pple-43d.com";
        QTest::newRow("division slashes")
            << "paypal.com\u2215login\u2215evil.example" << true << "paypal.xn--comloginevil-ji5gf.example";
        QTest::newRow("greek omicron") << "g\u03BF\u03BFgle.com" << true << "xn--ggle-0nda.com";
        QTest::newRow("latin with accent") << "b\u00FCcher.example" << false << "xn--bcher-kva.example";
        QTest::newRow("one script, own letters")
            << "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444" << false << "xn--e1afmkfd.xn--p1ai";
        QTest::newRow("japanese") << "\u4F8B\u3048.jp" << false << "xn--r8jz45g.jp";
    }
    void deceptiveHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, deceptive);
        QFETCH(QString, ascii);
        QCOMPARE(isDeceptiveHost(host), deceptive);
        QCOMPARE(asciiHost(host), ascii);
    }
};

QTEST_MAIN(BidiTextTest)
#include "bidi_text_test.moc"
