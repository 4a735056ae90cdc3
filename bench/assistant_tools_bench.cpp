// What the assistant's tools do with large answers before the model sees them: the
// get_conversations answer of 500 conversations mapped to the tool's rows, and 1,000 get_events
// rows rewritten to local time. Prints the median and the slowest of the runs (targets: under 5 ms
// and under 10 ms); never fails.
//
//     assistant_tools_bench [runs]

#include "app/features/assistant/domain/assistant_tool_shapes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Every third conversation, from i = 0, is a group: 167 of 500. The rest are direct.
QJsonArray conversations(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        QJsonObject c{{"id", QStringLiteral("c-%1").arg(i)},
                      {"type", i % 3 ? "DIRECT" : "GROUP"},
                      {"otherUserId", QStringLiteral("u-%1").arg(i)},
                      {"otherUserName", QStringLiteral("Person %1").arg(i)},
                      {"lastMessageContent", QStringLiteral("See you at %1 o'clock, bring the notes").arg(i % 24)},
                      {"lastMessageSenderName", QStringLiteral("Person %1").arg(i)},
                      {"lastMessageAt", "2026-03-05T09:00:00.000000Z"},
                      {"avatarUrl", QStringLiteral("https://example.invalid/a/%1.png").arg(i)}};
        // Even rows lack the key altogether, while odd ones hold 0 to 6. So both an absent count
        // and a zero one (i = 7) occur.
        if (i % 2)
            c.insert("unreadCount", i % 7);
        list.append(c);
    }
    return list;
}

// Days run from 01 to 28, so each date is valid in March, and both numbers are padded to two
// digits. For i = 30 the start is 2026-03-03T06:30. The reminder is an explicit null, not a
// missing key.
QJsonArray events(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(
            QJsonObject{{"id", QStringLiteral("e-%1").arg(i)},
                        {"title", QStringLiteral("Event %1").arg(i)},
                        {"type", "EVENT"},
                        {"startAt",
                         QStringLiteral("2026-03-%1T%2:30:00.000Z")
                             .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                             .arg(i % 24, 2, 10, QLatin1Char('0'))},
                        {"endAt", QStringLiteral("2026-03-%1T23:00:00.000Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                        {"reminderAt", QJsonValue::Null}});
    return list;
}

// Needs at least one run, because the median and the slowest are read from the sorted list
// unchecked. The target is only printed, never compared.
template <typename Work> void measure(const char* what, int runs, double targetMs, Work work)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // With an even number of runs the upper middle value is taken: for 50 runs, index 25, the 26th
    // fastest.
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.3f ms  slowest %7.3f ms  (target %.0f ms, %d runs)\n", what, ms[ms.size() / 2],
                ms.back(), targetMs, runs);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi, and the lower bound turns that, or a negative
    // number, into one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    // Both inputs are built once, outside the timing, and shared by all runs.
    const QJsonArray list = conversations(500);
    const QJsonArray rows = events(1000);
    // Collects the result sizes so that the measured work has a visible use and cannot be dropped.
    // It also decides the exit code: 1 only when everything came back empty.
    std::size_t sink = 0;
    // The time includes writing the mapped rows out as JSON text.
    measure("get_conversations, 500 conversations", runs, 5,
            [&] { sink += conversationsForTool(list).toJson().size(); });
    measure("get_events, 1,000 rows to local time", runs, 10,
            [&] { sink += eventsInLocalTime(rows).toArray().size(); });
    return sink == 0 ? 1 : 0;
}
