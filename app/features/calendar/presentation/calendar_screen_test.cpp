#include <QTest>
class CalendarScreenStub : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(CalendarScreenStub)
#include "calendar_screen_test.moc"
