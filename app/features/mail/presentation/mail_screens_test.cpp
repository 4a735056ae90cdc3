#include <QTest>

class MailScreensTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(MailScreensTest)
#include "mail_screens_test.moc"
