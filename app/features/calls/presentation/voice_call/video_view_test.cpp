/*
 * Renders a VideoView into an image, against a room that answers with one solid red picture, and
 * compares two pixels: the centre and one near an edge. The rows pair scaling, picture shape and
 * zoom with what the edge pixel must be. The view is never shown, so its timer stays off and the
 * paint itself fetches the frame.
 */
#include "app/core/media_room/room.h"
#include "app/features/calls/presentation/voice_call/video_view.h"

#include <QImage>
#include <QTest>

using namespace zorva;

namespace {

// A room whose one remote video is a single-coloured picture of a fixed size.
class PictureRoom final : public Room {
public:
    explicit PictureRoom(QImage picture) : Room(RoomOptions{}), picture_(std::move(picture)) {}

    QCoro::Task<> connect(const QString&, const QString&, const ConnectOptions&) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> setMicrophoneEnabled(bool) override { co_return; }
    QCoro::Task<> setCameraEnabled(bool) override { co_return; }
    QCoro::Task<> publishData(const QByteArray&, const QStringList&, const std::optional<QString>&) override
    {
        co_return;
    }
    QCoro::Task<> setSubscribed(const QString&, const QString&, bool) override { co_return; }
    // The size asked for is ignored, so the view has to scale the picture itself while painting.
    QImage videoFrame(const QString&, const QString&, QSize, qint64) const override { return picture_; }
    // Replaces the view's default 480 by 360 source size, which gives the rows their different
    // shapes.
    QSize videoSize(const QString&, const QString&) const override { return picture_.size(); }

private:
    QImage picture_;
};

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

}  // namespace

class VideoViewTest : public QObject {
    Q_OBJECT
private slots:
    // The view does not fill black under a picture that covers it; wherever the picture leaves
    // room, black is drawn, whatever was there before.
    void blackWhereThePictureLeavesRoom_data()
    {
        QTest::addColumn<VideoView::Scale>("scale");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<QPoint>("edge");  // a pixel near the view's edge
        QTest::addColumn<bool>("edgeIsPicture");
        const QPoint top(200, 2);
        const QPoint left(2, 150);
        QTest::newRow("covered by a wider picture")
            << VideoView::Scale::Cover << QSize(320, 180) << 1.0 << left << true;
        // In the 400 by 300 view, 180 by 320 grows to 400 by 711 and overflows at the top and
        // bottom.
        QTest::newRow("covered by a taller picture")
            << VideoView::Scale::Cover << QSize(180, 320) << 1.0 << top << true;
        // 320 by 180 becomes 400 by 225, which leaves 37.5 pixels above, so y = 2 is in the bar.
        QTest::newRow("wider picture fitted: bars above")
            << VideoView::Scale::Fit << QSize(320, 180) << 1.0 << top << false;
        QTest::newRow("taller picture fitted: bars aside")
            << VideoView::Scale::Fit << QSize(180, 320) << 1.0 << left << false;
        QTest::newRow("same shape fitted") << VideoView::Scale::Fit << QSize(160, 120) << 1.0 << left << true;
        // The covering picture is 533 by 300; halved it is 267 by 150 and starts near x = 67, so x
        // = 2 is outside.
        QTest::newRow("covering picture zoomed out")
            << VideoView::Scale::Cover << QSize(320, 180) << 0.5 << left << false;
    }
    void blackWhereThePictureLeavesRoom()
    {
        QFETCH(VideoView::Scale, scale);
        QFETCH(QSize, picture);
        QFETCH(qreal, zoom);
        QFETCH(QPoint, edge);
        QFETCH(bool, edgeIsPicture);
        const QColor red(200, 0, 0);
        auto room = std::make_shared<PictureRoom>(filled(picture, red));
        VideoView view;
        view.resize(400, 300);
        view.setScale(scale);
        view.setTrack(room, QStringLiteral("bob"), QStringLiteral("TR_video"));
        QTransform transform;
        // Applied to a point from right to left: the view's centre moves to the origin, is scaled
        // there and moves back. The centre pixel therefore stays on the picture at any zoom.
        transform.translate(200, 150).scale(zoom, zoom).translate(-200, -150);
        view.setViewTransform(transform);

        // What the screen held before: the view must not let it show through.
        QImage screen = filled(view.size(), Qt::white);
        // Empty flags leave out the window background that render() draws by default, so black
        // pixels can come from paintEvent alone.
        view.render(&screen, QPoint(), QRegion(), QWidget::RenderFlags());
        QCOMPARE(screen.pixelColor(200, 150), red);
        QCOMPARE(screen.pixelColor(edge), edgeIsPicture ? red : QColor(Qt::black));
    }
};

QTEST_MAIN(VideoViewTest)
#include "video_view_test.moc"
