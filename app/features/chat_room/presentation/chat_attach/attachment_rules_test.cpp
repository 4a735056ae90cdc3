// The rules of chat attachments: tile names, addresses, contents and what a failure says.

#include "app/core/api/http_types.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_rules.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_widgets.h"
#include "app/features/messenger/domain/message_conventions.h"

#include <QTest>

using namespace zorva;

namespace {

// Makes the kind of pointer that uploadFailureText() takes, without a throw. An empty `status`
// leaves the failure with no response at all, which stands for a server that gave no answer. With
// 503 the response exists and carries that status.
std::exception_ptr failureOf(HttpFailureKind kind, std::optional<int> status)
{
    std::optional<HttpResponse> response;
    if (status) {
        response.emplace();
        response->status = *status;
    }
    return std::make_exception_ptr(HttpFailure(kind, HttpRequest{}, response, QStringLiteral("failed")));
}

}  // namespace

// Qt Test runs a slot named `x_data()` before `x()` and then calls `x()` once per row, so the
// column names and types in both must agree: QFETCH looks a column up by the name of its variable.
// A new case is usually one more row in the table.
class AttachmentRulesTest : public QObject {
    Q_OBJECT

private slots:
    void tileNameCutsLongNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Six letters, the dot and "pdf" make exactly 10 UTF-16 units, the longest name here that
        // stays whole.
        QTest::newRow("10 units whole") << "abcdef.pdf"
                                        << "abcdef.pdf";
        // One unit more than the row above: the first 8 units, "abcdefg.", remain and the ellipsis
        // comes after them. The two rows together fix the limit between 10 and 11.
        QTest::newRow("11 units cut to 8") << "abcdefg.pdf"
                                           << "abcdefg.…";
        QTest::newRow("short") << "a.txt"
                               << "a.txt";
        // An emoji whose pair would straddle the cut stops one unit earlier.
        QTest::newRow("surrogate pair kept whole") << QString("abcdefg") + QString::fromUtf8("😀") + "xyz"
                                                   << "abcdefg…";
        // The name has 6 + 2 + 3 = 11 units, so it is cut. The first 8 are the six letters and
        // both halves of the emoji, so the cut falls just behind the pair and nothing more has to
        // go.
        QTest::newRow("pair before the cut")
            << QString("abcdef") + QString::fromUtf8("😀") + "xyz" << QString("abcdef") + QString::fromUtf8("😀") + "…";
    }
    void tileNameCutsLongNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(attachments::tileName(name), shown);
    }

    // The rule under test replaces scheme and host with those of the public address, and leaves
    // port, path and query as they came.
    void fileUrlMovesOntoThePublicHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("https://zorva.example");
        // The http scheme and `localhost` give way to https and the public host, while `:9000`,
        // the path and `?x=1` stay.
        QTest::newRow("port and path kept") << "http://localhost:9000/files/1/a.png?x=1"
                                            << "https://zorva.example:9000/files/1/a.png?x=1";
        QTest::newRow("no port") << "https://cdn.other.net/f/a.pdf"
                                 << "https://zorva.example/f/a.pdf";
        QTest::newRow("already public") << "https://zorva.example/f/a.pdf"
                                        << "https://zorva.example/f/a.pdf";
        // The same host appears again inside the query. A plain replace over the whole string
        // would change that one too and alter the parameter's value.
        QTest::newRow("only the first host") << "http://s3.host/x?next=http://s3.host/y"
                                             << "https://zorva.example/x?next=http://s3.host/y";
        // An address without scheme and host has nothing to replace and comes back unchanged.
        QTest::newRow("relative kept") << "/messenger/files/1"
                                       << "/messenger/files/1";
        // The colons inside the brackets belong to the host. Taking the first colon as the start
        // of the port would lose `:8080` or leave parts of the address behind.
        QTest::newRow("ipv6 host") << "http://[::1]:8080/f"
                                   << "https://zorva.example:8080/f";
    }
    void fileUrlMovesOntoThePublicHost()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(attachments::rewriteFileUrl(url, QStringLiteral("https://zorva.example")), expected);
    }

    void contentFollowsKindCaptionAndReply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<QString>>("caption");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("content");
        // The reply body built around an empty text is the bare quote. The reply rows put the
        // expected content behind it, so they rely on buildReplyBody() adding the text at the end.
        const QString quote = conventions::buildReplyBody(QStringLiteral("Ann"), QStringLiteral("hi"), {});
        QTest::newRow("image with caption") << "image" << std::optional<QString>("cap") << false << "cap";
        // Pictures, videos and audio without a caption send an empty text. A document sends its
        // file name instead, as the "document without" row shows.
        QTest::newRow("image without") << "image" << std::optional<QString>() << false << "";
        QTest::newRow("video without") << "video" << std::optional<QString>() << false << "";
        QTest::newRow("audio without") << "audio" << std::optional<QString>() << false << "";
        QTest::newRow("document without") << "document" << std::optional<QString>() << false << "b.pdf";
        QTest::newRow("document with caption") << "document" << std::optional<QString>("cap") << false << "cap";
        QTest::newRow("document in reply") << "document" << std::optional<QString>() << true << quote + "b.pdf";
        // An image without a caption adds nothing to the quote, so the content is the quote alone.
        QTest::newRow("image in reply") << "image" << std::optional<QString>() << true << quote;
    }
    void contentFollowsKindCaptionAndReply()
    {
        QFETCH(QString, kind);
        QFETCH(std::optional<QString>, caption);
        QFETCH(bool, reply);
        QFETCH(QString, content);
        // Left empty when the row is no reply. fileMessageContent() must accept an empty function
        // as "no quote", which is how the sender calls it for a plain message.
        std::function<QString(const QString&)> withReply;
        if (reply)
            withReply = [](const QString& text) {
                return conventions::buildReplyBody(QStringLiteral("Ann"), QStringLiteral("hi"), text);
            };
        QCOMPARE(attachments::fileMessageContent(kind, caption, QStringLiteral("b.pdf"), withReply), content);
    }

    void uploadFailuresSayWhatHappened_data()
    {
        // The enum travels through the table as an int and is cast back in the test body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<std::optional<QString>>("text");
        const QString offline = QStringLiteral("Upload failed. Check your connection.");
        QTest::newRow("server answer") << int(HttpFailureKind::BadResponse) << std::optional<int>(503)
                                       << std::optional<QString>("Server error (503). Try again later.");
        QTest::newRow("no answer") << int(HttpFailureKind::ConnectionError) << std::optional<int>()
                                   << std::optional<QString>(offline);
        // No text at all, as opposed to an empty one, marks a cancellation. AttachmentSender tells
        // from it that the user is to see nothing.
        QTest::newRow("cancelled") << int(HttpFailureKind::Cancel) << std::optional<int>() << std::optional<QString>();
    }
    void uploadFailuresSayWhatHappened()
    {
        QFETCH(int, kind);
        QFETCH(std::optional<int>, status);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(attachments::uploadFailureText(failureOf(HttpFailureKind(kind), status)), text);
    }

    // An exception that is no HttpFailure gets the connection text as well, and its own message,
    // "File not found", does not reach the user.
    void otherFailuresCountAsConnection()
    {
        QCOMPARE(attachments::uploadFailureText(std::make_exception_ptr(std::runtime_error("File not found"))),
                 std::optional<QString>("Upload failed. Check your connection."));
    }

    // 0.999 gives 99.9 and must show 99: rounding would announce 100 while bytes are still on
    // their way.
    void uploadPercentIsTruncated()
    {
        QCOMPARE(UploadRow::percentOf(0.999), 99);
        QCOMPARE(UploadRow::percentOf(0.5), 50);
        QCOMPARE(UploadRow::percentOf(1.0), 100);
    }

    // Shared items come as a file URL, a plain path or a map with a "path" entry. The URL form
    // must be decoded (`%20` becomes a space), and a map without that entry gives an empty path.
    void sharedItemsGiveLocalPaths_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QString>("path");
        QTest::newRow("file url") << QVariant(QStringLiteral("file:///tmp/a%20b.png")) << "/tmp/a b.png";
        QTest::newRow("plain path") << QVariant(QStringLiteral("/tmp/c.mov")) << "/tmp/c.mov";
        QTest::newRow("map") << QVariant(QVariantMap{{"path", "/tmp/d.pdf"}}) << "/tmp/d.pdf";
        QTest::newRow("map without path") << QVariant(QVariantMap{{"type", "text"}}) << "";
    }
    void sharedItemsGiveLocalPaths()
    {
        QFETCH(QVariant, item);
        QFETCH(QString, path);
        QCOMPARE(attachments::sharedItemPath(item), path);
    }

    // The extension is matched without regard to case, so ".MOV" is a video, while path and name
    // keep the case they came in. ".GZ" belongs to no media kind and leaves it unset.
    void pendingFileTakesNameAndKindFromPath()
    {
        QCOMPARE(PendingFile::fromPath("/tmp/x/Clip.MOV"),
                 (PendingFile{"/tmp/x/Clip.MOV", "Clip.MOV", QStringLiteral("video")}));
        QCOMPARE(PendingFile::fromPath("/tmp/backup.tar.GZ").mediaKind, std::nullopt);
    }

    void contactInitialsFallBackToQuestionMark()
    {
        // A contact without a name still needs something in its avatar circle.
        QCOMPARE(ContactCandidatesModel::initialOf(QString()), QStringLiteral("?"));
        // The expected letter is the Cyrillic capital, so upper-casing has to work beyond ASCII.
        QCOMPARE(ContactCandidatesModel::initialOf(QStringLiteral("анна")), QStringLiteral("А"));
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp; without it the
// meta-object code would be missing at link time.
QTEST_MAIN(AttachmentRulesTest)
#include "attachment_rules_test.moc"
