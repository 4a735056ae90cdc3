// Writes notes against the dev server without end while the outbox drains in the background, the
// way a user edits while the app syncs. Before each change it prints "will <edit|create|delete>
// <id> [<content>]" and "done" once the repository has returned. The crash test kills it at random
// points and starts it again; run with "finish" it only replays what is owed, then prints every
// stored note ("note <id> <pending> <conflicted> <content>") and "end".
//
//     notes_crash_child <dir> <base url> <access token> <round|finish>

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/fake_api.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <QRandomGenerator>

#include <cstdio>

using namespace zorva;

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<> run(QString dir, QString base, QString token, QString mode)
{
    Clock& clock = Clock::system();
    // The secure store keeps to the application-support directory; the notes and the outbox live
    // in the directory the test reads.
    BoxStore secureBoxes;
    SecureStorageDesktop secureStore(secureBoxes, nullptr, clock);
    co_await secureStore.initialize();
    SecureStorageService secure(secureStore);
    co_await secure.saveTokens(token, QStringLiteral("refresh"));
    AccountOwner owner(secure);
    BoxStore boxes(dir);
    for (const char* name : {"outbox_v1", "notes_local", "notes_tombstones"})
        boxes.openBox(QString::fromLatin1(name), BoxOptions{BoxValues::Text, {}, false});

    EndpointService endpoints(EndpointService::Settings{base, {}, {base}}, EndpointCacheOpener{}, clock);
    auto tokens = std::make_shared<testing::MemoryTokenStore>();
    tokens->access = token;
    std::shared_ptr<DioClient> dio =
        DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens),
                          std::make_shared<testing::FixedDeviceId>(QStringLiteral("crash-device")), endpoints, clock);
    NotesLocalDataSource local(boxes, clock);
    NotesRemoteDataSource remote(*dio);
    OutboxQueue queue(boxes, owner, clock);
    OutboxReplayService replay(queue, owner, clock);
    NotesRepositoryImpl repo(local, remote, queue, owner, clock);
    replay.registerHandler(std::make_shared<NotesOutboxReplayHandler>(remote, local, queue));
    co_await queue.onBoot();

    if (mode == QLatin1String("finish")) {
        for (int pass = 0; pass < 40; ++pass) {
            co_await replay.drain();
            bool owed = false;
            const QList<OutboxOp> records = co_await queue.pending();
            for (const OutboxOp& op : records)
                owed = owed || op.status == OutboxOpStatus::Pending || op.status == OutboxOpStatus::Inflight;
            if (!owed)
                break;
            co_await clock.sleep(std::chrono::milliseconds(50));
        }
        for (const NoteEntity& note : local.getAll())
            say(QStringLiteral("note %1 %2 %3 %4")
                    .arg(note.id)
                    .arg(int(note.localPending))
                    .arg(int(note.conflictedWith.has_value()))
                    .arg(note.content));
        say(QStringLiteral("end"));
        co_return;
    }

    const int round = mode.toInt();
    QRandomGenerator random(quint32(round * 7919 + 17));
    for (int step = 0;; ++step) {
        startDetached(replay.drain(), QStringLiteral("[crash]"));
        const QList<NoteEntity> notes = local.getAll();
        const int pick = int(random.bounded(10));
        if (notes.size() < 4 || pick < 2) {
            const QString content = QStringLiteral("c%1-%2").arg(round).arg(step);
            // The id is made inside create: the line names it once it is known.
            say(QStringLiteral("will create - %1").arg(content));
            const NoteEntity note = co_await repo.create(QStringLiteral("Note"), content);
            say(QStringLiteral("created %1").arg(note.id));
        } else if (pick == 2 && notes.size() > 6) {
            const QString id = notes.at(int(random.bounded(int(notes.size())))).id;
            say(QStringLiteral("will delete %1").arg(id));
            co_await repo.remove(id);
            say(QStringLiteral("done"));
        } else {
            const QString id = notes.at(int(random.bounded(int(notes.size())))).id;
            const QString content = QStringLiteral("e%1-%2").arg(round).arg(step);
            say(QStringLiteral("will edit %1 %2").arg(id, content));
            const std::optional<QString> newContent = content;
            co_await repo.update(id, std::nullopt, newContent);
            say(QStringLiteral("done"));
        }
        co_await clock.sleep(std::chrono::milliseconds(int(random.bounded(25))));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    QCoro::waitFor(run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                       QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
    return 0;
}
