// A 200 MB attachment sent through the chat's attachment sender and the chunked upload service
// against the dev server: how much the resident memory grows (the file is read one 5 MiB part at
// a time, never whole) and the longest stall of the UI thread's event loop while it goes up.
// Prints figures only.
#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/utils/clock.h"
#include "app/features/chat_room/presentation/chat_attach/attachment_sender.h"
#include "app/features/messenger/data/chunked_upload_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace zorva;
using namespace zorva::testing;

namespace {

// 209,715,200 bytes, which makes 40 parts of 5 MiB.
constexpr qint64 kFileBytes = 200LL * 1024 * 1024;

// The process's resident set, in KiB, from /proc.
long residentKiB()
{
    // Gives -1 when the file cannot be opened or has no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For a line such as "VmRSS:   51200 kB", the label's six characters are cut off, the padding
    // trimmed and the part before the next space read: 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

// Exits with 0 only when exactly one message was sent. A server that does not start or an upload
// that fails gives 1, while missed targets leave the exit code alone.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server did not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const DevServer::Tokens me = server.demo();
    const QString base = server.baseUrl().toString();
    EndpointService endpoints({base, {}, {base}}, EndpointCacheOpener{}, Clock::system());
    auto tokens = std::make_shared<MemoryTokenStore>();
    tokens->access = me.accessToken;
    auto dio =
        DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens),
                          std::make_shared<FixedDeviceId>(QStringLiteral("bench-device")), endpoints, Clock::system());
    ChunkedUploadService uploads(dio->rawClient(), Clock::system());

    // Removes the directory and the big file in it when main returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.mov"));
    {
        // The inner scope closes the file, and so flushes it, before the sender opens it by path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // One block of 1 MiB is written 200 times, so preparing the file does not itself raise the
        // resident memory.
        const QByteArray block(1024 * 1024, 'v');
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            file.write(block);
    }

    int sent = 0;
    // Declared before the sender because the sink and the failure handler refer to it; locals are
    // destroyed in reverse order, so it outlives the sender.
    QEventLoop loop;
    AttachmentSender::Setup setup;
    setup.conversationId = QStringLiteral("bench");
    setup.upload = [&uploads](QString file, QString name, std::shared_ptr<CancelToken> cancel,
                              std::function<void(double)> onProgress) {
        return uploads.upload(std::move(file), std::move(name), std::move(cancel), std::move(onProgress));
    };
    // A message handed over means the upload is finished, so this ends the wait. The event's
    // content is not looked at.
    setup.sink = [&sent, &loop](MessengerEvent) {
        ++sent;
        loop.quit();
    };
    setup.publicWebBaseUrl = base;
    AttachmentSender sender(std::move(setup));

    // The event loop's heartbeat: the longest gap between two ticks of a 1 ms timer.
    QElapsedTimer beat;
    qint64 longestGapMs = 0;
    long peakKiB = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // restart() returns the time since the previous tick. An idle loop gives about 1 ms; a
        // handler that blocks for 30 ms shows up as a gap of at least 30.
        longestGapMs = std::max(longestGapMs, beat.restart());
        // Memory is sampled on the same ticks, so the peak is the highest value seen at a tick.
        peakKiB = std::max(peakKiB, residentKiB());
    });

    // Taken after the file is written and the services are set up, so the growth covers the
    // sending alone.
    const long startKiB = residentKiB();
    QElapsedTimer elapsed;
    elapsed.start();
    beat.start();
    heartbeat.start();
    // Without this a failed upload would leave the loop running for good. The count stays at 0,
    // which the exit code reports.
    QObject::connect(&sender, &AttachmentSender::uploadFailed, &loop, [&](const QString& text) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(text));
        loop.quit();
    });
    sender.send({PendingFile::fromPath(path)}, QString(), std::nullopt);
    loop.exec();
    heartbeat.stop();

    std::printf("200 MB attachment, chunked upload to the dev server on loopback\n");
    std::printf("  messages sent:            %d\n", sent);
    std::printf("  time:                     %.1f s\n", elapsed.elapsed() / 1000.0);
    // KiB divided by 1024: a growth of 20,480 KiB prints as 20.0.
    std::printf("  resident memory growth:   %.1f MB (target: under 20 MB)\n", (peakKiB - startKiB) / 1024.0);
    std::printf("  longest UI-thread stall:  %lld ms (target: under 16 ms)\n", static_cast<long long>(longestGapMs));
    return sent == 1 ? 0 : 1;
}
