/*
 * Turns short HTML snippets into text and compares the result exactly, white space included, then
 * checks which body wins and reads one body of about a megabyte. The snippets sit in a table that
 * Qt Test walks through, running the comparison once per row, so a new case needs only a new row.
 */
#include "app/features/mail/presentation/mail_html_text.h"

#include <QTest>

using namespace zorva;

class MailHtmlTextTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with its test by the "_data" suffix, so both must be renamed together,
    // and the column names must match those in QFETCH.
    void readsTheTextAndDropsWhatWouldRunOrLoad_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs and breaks")
            << "<html><body><p>Hello  <b>Anna</b>,</p><p>line one<br>line two</p></body></html>"
            << "Hello Anna,\n\nline one\nline two";
        // The upper-case tag must be recognised too, or "evil()" would appear after "kept".
        QTest::newRow("head, style and script go with their content")
            << "<head><title>T</title><style>p{color:red}</style></head>"
               "<script>alert('x')</script><p>kept</p><SCRIPT type=x>evil()</SCRIPT >"
            << "kept";
        QTest::newRow("images go, remote or not") << "<p>a<img src=\"https://tracker.example/p.gif\" alt=\"logo\">b</p>"
                                                  << "ab";
        // References inside the address are decoded as well: "a=1&amp;b=2" comes out as "a=1&b=2".
        QTest::newRow("web link keeps its address")
            << "See <a href=\"https://example.org/x?a=1&amp;b=2\">the report</a>."
            << "See the report (https://example.org/x?a=1&b=2).";
        QTest::newRow("a link whose text is its address is shown once")
            << "<a href='https://example.org'>https://example.org</a>"
            << "https://example.org";
        QTest::newRow("script and file links lose their address")
            << "<a href=\"javascript:alert(1)\">click</a> <a href=file:///etc/passwd>local</a>"
            << "click local";
        QTest::newRow("an image link shows its address") << "<a href=\"http://example.org/\"><img src=x></a>"
                                                         << "http://example.org/";
        // A no-break space joins the run of white space beside it, so "&#x20AC; &nbsp;x" has one
        // space before the x. An unknown name stays as written, and code point 0 becomes U+FFFD.
        QTest::newRow("references") << "&lt;tag&gt; &amp; &quot;q&quot; &#169; &#x20AC; &nbsp;x &bogus; &#0;"
                                    << QString::fromUtf8("<tag> & \"q\" \u00A9 \u20AC x &bogus; \uFFFD");
        // Cells are parted by a space and rows by one line break, while the list and the table
        // have an empty line between them.
        QTest::newRow("lists and tables") << "<ul><li>one</li><li>two</li></ul><table><tr><td>a</td><td>b</td></tr>"
                                             "<tr><td>c</td></tr></table>"
                                          << QString::fromUtf8("\u2022 one\n\u2022 two\n\na b\nc");
        QTest::newRow("pre keeps its spaces") << "<pre>a  b\n  c</pre>after"
                                              << "a  b\n  c\n\nafter";
        QTest::newRow("comments and declarations") << "<!DOCTYPE html><!-- <p>hidden</p> -->shown"
                                                   << "shown";
        QTest::newRow("a lone angle bracket is text") << "1 < 2 and 3 > 2"
                                                      << "1 < 2 and 3 > 2";
        QTest::newRow("an unclosed script hides the rest") << "before<script>evil()"
                                                           << "before";
        QTest::newRow("an unclosed tag ends the text") << "text<p class=\"x"
                                                       << "text";
        // Four breaks in a row are cut to two, which is one empty line.
        QTest::newRow("no more than one empty line") << "a<br><br><br><br>b<p></p><p></p><div></div>c"
                                                     << "a\n\nb\n\nc";
    }
    void readsTheTextAndDropsWhatWouldRunOrLoad()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(mailHtmlToText(html), text);
    }

    void thePlainBodyWinsWhenItHasText()
    {
        QCOMPARE(mailBodyText(QStringLiteral("plain"), QStringLiteral("<p>html</p>")), QStringLiteral("plain"));
        QCOMPARE(mailBodyText(QStringLiteral(" \n "), QStringLiteral("<p>html</p>")), QStringLiteral("html"));
        // QString treats null and empty as equal here, so either result passes.
        QCOMPARE(mailBodyText(QString(), std::nullopt), QString());
    }

    void aLongBodyIsReadWhole()
    {
        QString html;
        html.reserve(1 << 20);
        // Each piece is 56 characters, so the loop adds 18725 of them to reach 1048576.
        while (html.size() < (1 << 20))
            html += QStringLiteral("<div><a href=\"https://e.org/\">x&amp;y</a> <b>t</b></div>");
        html += QStringLiteral("<script>");
        const QString text = mailHtmlToText(html);
        QVERIFY(text.startsWith(QStringLiteral("x&y (https://e.org/) t\nx&y")));
    }
};

// No window system is needed, since this main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(MailHtmlTextTest)
#include "mail_html_text_test.moc"
