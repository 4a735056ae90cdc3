// A remote picture whose decoder cannot keep up is asked for smaller, step by step, and back at its
// tile's size once it has kept up for a while; a few frames let go at once (a layer switch, a busy
// moment) change nothing.
#include "app/core/media_room/livekit/livekit_video.h"

#include <QTest>

using zorva::VideoStrainRelief;

class VideoStrainReliefTest : public QObject {
    Q_OBJECT
private slots:
    void stepsDownWhileTheDecoderLagsAndBackWhenCalm_data()
    {
        // At each look: when (ms), frames let go and frames decoded so far, and what a tile of
        // 640 x 360 is then asked for.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("strains");
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<QSize>>("asked");
        QTest::newRow("keeping up") << QList<qint64>{0, 500, 2'000, 60'000} << QList<int>{0, 0, 0, 0}
                                    << QList<int>{0, 15, 60, 1800}
                                    << QList<QSize>{{640, 360}, {640, 360}, {640, 360}, {640, 360}};
        QTest::newRow("a burst at a layer switch")
            << QList<qint64>{0, 500, 1'000, 2'000, 2'500} << QList<int>{0, 4, 4, 4, 4} << QList<int>{0, 5, 15, 45, 60}
            << QList<QSize>{{640, 360}, {640, 360}, {640, 360}, {640, 360}, {640, 360}};
        QTest::newRow("a lasting lag, then calm")
            << QList<qint64>{0, 500, 1'000, 1'500, 2'000, 11'500, 12'000} << QList<int>{0, 8, 16, 24, 32, 32, 32}
            << QList<int>{0, 8, 16, 24, 32, 200, 215}
            << QList<QSize>{{640, 360}, {640, 360}, {640, 360}, {640, 360}, {320, 180}, {320, 180}, {640, 360}};
        QTest::newRow("a quarter at most")
            << QList<qint64>{0, 2'000, 4'000, 6'000} << QList<int>{0, 40, 80, 120} << QList<int>{0, 20, 40, 60}
            << QList<QSize>{{640, 360}, {320, 180}, {160, 90}, {160, 90}};
    }
    void stepsDownWhileTheDecoderLagsAndBackWhenCalm()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, strains);
        QFETCH(QList<int>, frames);
        QFETCH(QList<QSize>, asked);
        VideoStrainRelief relief;
        for (qsizetype i = 0; i < times.size(); ++i)
            QCOMPARE(relief.ask(QSize(640, 360), strains[i], frames[i], times[i]), asked[i]);
    }
};

QTEST_GUILESS_MAIN(VideoStrainReliefTest)
#include "video_strain_relief_test.moc"
