#include <QTest>

class MailDataTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(MailDataTest)
#include "mail_data_test.moc"
