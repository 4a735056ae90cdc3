#include <QTest>

class MailBlocTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(MailBlocTest)
#include "mail_bloc_test.moc"
