/*
 * Runs a Qt Test class without test slots or GUI.
 */
#include <QtTest>
class MessengerBlocTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(MessengerBlocTest)
#include "messenger_bloc_test.moc"
