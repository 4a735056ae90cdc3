// The messenger's local data costs. Prints figures only.
//  1. Decoding `MessageEntity` objects from a catch-up page's JSON (the target is above 200,000 per
//     second, so a 2,000-message catch-up decodes in 10 ms).
//  2. Reading a full 100-message cached conversation from its box and decoding every message (the
//     target is below 2 ms, so a cached chat opens at once).
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Times two paths over synthetic messages: decoding JSON objects already in memory, and reading a
// stored conversation back through the cache before decoding it. Both build their input with one
// generator that depends only on the index, so every run works on the same data. The input is
// prepared before any timer starts, and each round gives one figure for the median.
MessageEntity sample(int i)
{
    MessageEntity m;
    // Padded to 12 digits, so 42 ends the id as 000000000042 and each index keeps its own id of
    // the same length.
    m.id = QStringLiteral("6f1c2a9e-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    m.conversationId = QStringLiteral("c0ffee00-0000-4000-8000-000000000001");
    m.senderId = QStringLiteral("5e2d0000-0000-4000-8000-00000000000%1").arg(i % 2);
    m.senderName = QStringLiteral("Ann Example");
    m.content = QStringLiteral("A message of ordinary length, with a few words in it, number %1.").arg(i);
    // The LL suffix makes the product 64-bit: from index 1740 on it would overflow a 32-bit int,
    // and the page goes up to 1999.
    m.sentAt = Instant::fromUtc(2026, 1, 1, 12).addMicroseconds(i * 1234567LL);
    m.isDelivered = true;
    m.isRead = i % 3 == 0;
    if (i % 10 == 0)
        m.reactions = {{QStringLiteral("👍"), QStringLiteral("u1")}};
    if (i % 7 == 0) {
        m.fileUrl = QStringLiteral("/messenger/files/abc");
        m.fileName = QStringLiteral("photo.jpg");
        m.fileSize = 123456;
        m.fileType = QStringLiteral("image");
    }
    return m;
}

void decodeThroughput()
{
    constexpr int kMessages = 2000;
    constexpr int kRounds = 50;
    QJsonArray page;
    for (int i = 0; i < kMessages; ++i)
        page.append(sample(i).toJson().toJsonValue());
    std::vector<double> ms;
    std::size_t decoded = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Created inside the timed part, so its allocation counts; it is destroyed after the
        // reading is taken, so freeing the messages does not.
        std::vector<MessageEntity> out;
        out.reserve(kMessages);
        for (const auto& item : page)
            out.push_back(MessageEntity::fromJson(item.toObject()));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        decoded += out.size();
    }
    std::sort(ms.begin(), ms.end());
    // With 50 rounds this is index 25, the upper of the two middle values.
    const double median = ms[ms.size() / 2];
    std::printf("MessageEntity decode: %d messages in %.2f ms (median of %d), %.0f per second (target > 200000)\n",
                kMessages, median, kRounds, kMessages / (median / 1000.0));
}

void cachedConversationOpen()
{
    QTemporaryDir dir;
    BoxStore& boxes = BoxStore::instance();
    boxes.setDirectory(dir.path());
    MessengerCacheService::init(boxes);
    MessengerCacheService cache(boxes, Clock::system());
    std::vector<MessageEntity> messages;
    for (int i = 0; i < 100; ++i)
        messages.push_back(sample(i));
    // Saved once; the rounds read through the same open store, so the figure leaves out opening
    // it.
    cache.saveMessages(QStringLiteral("c1"), messages);

    constexpr int kRounds = 50;
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::vector<MessageEntity> out;
        const auto cached = cache.getMessages(QStringLiteral("c1"));
        for (const auto& object : *cached)
            out.push_back(MessageEntity::fromJson(object));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        // Checked after the time is taken; a wrong count is printed and the rounds go on.
        if (out.size() != 100)
            std::printf("unexpected cache size %zu\n", out.size());
    }
    std::sort(ms.begin(), ms.end());
    // Index 47 of the 50 sorted times serves as the p95, leaving two slower rounds above it.
    std::printf("cached conversation open: 100 messages read and decoded in %.3f ms median, %.3f ms p95 (target < 2)\n",
                ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
    // The store is held by reference and is not destroyed here, so its boxes are closed before the
    // temporary directory is removed on return.
    boxes.closeAll();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    decodeThroughput();
    cachedConversationOpen();
    return 0;
}
