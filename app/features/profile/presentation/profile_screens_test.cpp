/*
 * Checks both ends of the profile code: the link painted on the card, and the texts a scanner
 * hands back. The card is rendered into an image and read by the media library's decoder, which is
 * created once and shared by the rows. The code's size and margin are checked pixel by pixel, and
 * acceptScannedCodes() is run on lists of texts to see which one becomes a location.
 */
#include "app/core/theme/theme_controller.h"
#include "app/features/profile/domain/profile_code.h"
#include "app/features/profile/presentation/widgets/profile_qr_card.h"
#include "app/features/profile/presentation/widgets/profile_qr_code.h"
#include "engine/plugins/media/code_scanner.h"
#include "engine/plugins/media/media_backend.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

using namespace zorva;

class ProfileScreensTest : public QObject {
    Q_OBJECT

    engine::MediaBackendLoader media_;
    // Declared after media_, so it is destroyed before the loader whose backend created it.
    std::unique_ptr<engine::CodeScanner> scanner_;

private slots:
    void initTestCase()
    {
        ThemeController::installApplicationLook();
        // The decoder the camera scanner ships with, from the media library.
        engine::MediaBackend* backend = media_.backend();
        // A failure in initTestCase() keeps Qt Test from running the cases, so none of them meets
        // a null scanner.
        QVERIFY(backend);
        scanner_.reset(backend->createCodeScanner(nullptr));
    }

    void qrCardDecodesBackToTheProfileLink_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("uuid") << QStringLiteral("6f1c2a4e-9b7d-4c3a-8e2f-1a2b3c4d5e6f") << 1.0;
        QTest::newRow("uuid on a dense screen") << QStringLiteral("6f1c2a4e-9b7d-4c3a-8e2f-1a2b3c4d5e6f") << 2.0;
        // The link grows to 135 characters, which needs a denser code with smaller modules in the
        // same space.
        QTest::newRow("long id") << QString(120, QLatin1Char('x')) << 1.0;
        // The id is expected back as written, not percent-encoded.
        QTest::newRow("non-ASCII id") << QString::fromUtf8("пользователь-7") << 1.0;
    }
    void qrCardDecodesBackToTheProfileLink()
    {
        QFETCH(QString, userId);
        QFETCH(qreal, dpr);
        // The whole card as painted: frame, plate, code and the mark over its middle.
        ProfileQrCard card;
        card.setProfile(userId, QStringLiteral("ann"));
        // At least 360 wide; the height follows the size hint, because the zero never wins.
        card.resize(card.sizeHint().expandedTo(QSize(360, 0)));
        // The image is sized in device pixels. The ratio set next lets the card paint in its
        // logical size, so at 2.0 each logical pixel covers two by two.
        QImage picture(card.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
        picture.fill(Qt::white);
        card.render(&picture);
        QCOMPARE(scanner_->decode(picture), QStringList{QStringLiteral("zorvaid://user/") + userId});
    }

    void qrCodeKeepsItsGeometry()
    {
        // 180 logical pixels at a ratio of 2 give 360 device pixels a side.
        const QImage code = renderProfileQrCode(profileCodeLink(QStringLiteral("u1")), 180, 2);
        QCOMPARE(code.size(), QSize(360, 360));
        QCOMPARE(code.deviceIndependentSize(), QSizeF(180, 180));
        // The white margin of 10 around the modules.
        for (int i = 0; i < 20; ++i) {
            // The margin of 10 is 20 device pixels here: columns 0 to 19 and 340 to 359, sampled
            // on the middle row.
            QCOMPARE(code.pixelColor(i, 180), QColor(Qt::white));
            QCOMPARE(code.pixelColor(359 - i, 180), QColor(Qt::white));
        }
        QCOMPARE(code.pixelColor(20, 20), QColor(Qt::black));  // the corner eye starts right there
    }

    void scannedCodesAreAcceptedOrSkipped_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("location");  // empty: none accepted
        QTest::newRow("profile link") << QStringList{"zorvaid://user/u1"} << "/dashboard/user/u1";
        QTest::newRow("two segments: the first") << QStringList{"zorvaid://user/u1/extra"} << "/dashboard/user/u1";
        // The web address, the empty text and the chat link are passed over; u2 wins and u3 is not
        // looked for.
        QTest::newRow("first acceptable of several")
            << QStringList{"https://example.com/user/x", "", "zorvaid://chat/u9", "zorvaid://user/u2",
                           "zorvaid://user/u3"}
            << "/dashboard/user/u2";
        // Scheme and host match in any case, but the id keeps its capitals.
        QTest::newRow("upper-case scheme and host") << QStringList{"ZORVAID://USER/Ab"} << "/dashboard/user/Ab";
        QTest::newRow("another host") << QStringList{"zorvaid://group/u1"} << "";
        QTest::newRow("web address") << QStringList{"https://zorva.id/user/u1"} << "";
        QTest::newRow("no path segment") << QStringList{"zorvaid://user"} << "";
        QTest::newRow("only a slash") << QStringList{"zorvaid://user/"} << "";
        // The path "//u4" starts with an empty segment; the first non-empty one is the id.
        QTest::newRow("empty segments skipped") << QStringList{"zorvaid://user//u4"} << "/dashboard/user/u4";
        QTest::newRow("not a URI") << QStringList{"zorvaid://us er/u1 %zz"} << "";
        QTest::newRow("nothing detected") << QStringList{} << "";
        // The id goes back into a path escaped: it can add no segment, query or fragment.
        QTest::newRow("escaped slash stays in the id")
            << QStringList{"zorvaid://user/a%2Fb%3Fc%23d"} << "/dashboard/user/a%2Fb%3Fc%23d";
        // The escaped slashes stay escaped, so the whole text remains one segment and cannot climb
        // out of /dashboard/user/.
        QTest::newRow("dot segments") << QStringList{"zorvaid://user/..%2F..%2Fsettings"}
                                      << "/dashboard/user/..%2F..%2Fsettings";
        QTest::newRow("query is not the id") << QStringList{"zorvaid://user/u5?x=1"} << "/dashboard/user/u5";
    }
    void scannedCodesAreAcceptedOrSkipped()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, location);
        const std::optional<QString> accepted = acceptScannedCodes(texts);
        // No accepted code is turned into an empty string, matching the rows with an empty
        // location.
        QCOMPARE(accepted.value_or(QString()), location);
    }
};

QTEST_MAIN(ProfileScreensTest)
#include "profile_screens_test.moc"
