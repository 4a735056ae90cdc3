// Writes outbox records, secure-store values and plain box values without end. Before each write
// it prints what it is about to do ("will <kind> <key> [<value>]"), and "done" once the write has
// returned. The secure-store and box keys come from small sets, so most writes overwrite an
// earlier value and every fourth removes one. The crash test kills it at random points and then
// checks that every write reported done is on disk and nothing else changed, except the one write
// it was in (which may or may not have happened). The secure store runs on the key file, so its
// key outlives the process.

#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

using namespace zorva;

namespace {

void announce(const char* kind, const QString& key, const QString& value = {})
{
    std::fprintf(stdout, "will %s %s%s%s\n", kind, qPrintable(key), value.isEmpty() ? "" : " ", qPrintable(value));
    std::fflush(stdout);
}

void done()
{
    std::fprintf(stdout, "done\n");
    std::fflush(stdout);
}

QCoro::Task<> writeForever(int first)
{
    BoxStore boxes;
    SecureStorageDesktop secure(boxes, nullptr, Clock::system());
    co_await secure.initialize();
    SecureStorageService secureService(secure);
    AccountOwner owner(secureService);
    boxes.openBox(QString::fromLatin1(OutboxQueue::kBoxName), BoxOptions{BoxValues::Text, {}, false});
    OutboxQueue queue(boxes, owner, Clock::system());
    Box& plain = boxes.openBox(QStringLiteral("crash_box_v1"), BoxOptions{BoxValues::Text, {}, false});
    for (int n = first;; ++n) {
        OutboxOp op;
        op.opId = QStringLiteral("op-%1").arg(n);
        op.feature = QStringLiteral("notes");
        op.op = OutboxOpKind::Update;
        op.entityId = QStringLiteral("note-%1").arg(n % 7);
        op.payload = QJsonObject{{"title", QStringLiteral("title %1").arg(n)}, {"body", QString(200, QChar('x'))}};
        op.createdAt = Clock::system().now();
        announce("outbox", op.opId);
        co_await queue.enqueue(op);
        done();
        if (n % 3 == 0) {
            announce("inflight", op.opId);
            co_await queue.markInflight(op.opId);
            done();
        }

        const QString secureKey = QStringLiteral("key-%1").arg(n % 13);
        if (n % 4 == 3) {
            announce("secure-del", secureKey);
            co_await secure.remove(secureKey);
        } else {
            const QString value = QStringLiteral("value-%1").arg(n);
            announce("secure-put", secureKey, value);
            co_await secure.write(secureKey, value);
        }
        done();

        const QString boxKey = QStringLiteral("k%1").arg(n % 11);
        if (n % 4 == 1) {
            announce("box-del", boxKey);
            plain.remove(boxKey);
        } else {
            const QString value = QStringLiteral("v%1").arg(n);
            announce("box-put", boxKey, value);
            plain.putText(boxKey, value);
        }
        done();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zorva-crash"));
    QCoreApplication::setApplicationName(QStringLiteral("zorva-crash"));
    const int first = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    QCoro::waitFor(writeForever(first));
    return 0;
}
