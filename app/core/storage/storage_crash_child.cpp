// Writes outbox records and secure-store values without end, printing one line after each write
// has returned ("outbox <id>" or "secure <key>"). The crash test kills it at random points and
// then checks that every printed write is on disk. The secure store runs on the key file, so its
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

void acknowledge(const char* kind, const QString& id)
{
    std::fprintf(stdout, "%s %s\n", kind, qPrintable(id));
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
    for (int n = first;; ++n) {
        OutboxOp op;
        op.opId = QStringLiteral("op-%1").arg(n);
        op.feature = QStringLiteral("notes");
        op.op = OutboxOpKind::Update;
        op.entityId = QStringLiteral("note-%1").arg(n % 7);
        op.payload = QJsonObject{{"title", QStringLiteral("title %1").arg(n)}, {"body", QString(200, QChar('x'))}};
        op.createdAt = Clock::system().now();
        co_await queue.enqueue(op);
        acknowledge("outbox", op.opId);
        if (n % 3 == 0) {
            co_await queue.markInflight(op.opId);
            acknowledge("inflight", op.opId);
        }

        const QString key = QStringLiteral("key-%1").arg(n);
        co_await secure.write(key, QStringLiteral("value-%1").arg(n));
        acknowledge("secure", key);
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
