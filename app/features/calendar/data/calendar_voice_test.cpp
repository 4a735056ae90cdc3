#include <QTest>
class CalendarVoiceStub : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(CalendarVoiceStub)
#include "calendar_voice_test.moc"
