// What a state holder pays for a growing conversation. Prints figures only.
//
// Appends 1,000 messages one by one to a conversation of 10,000, each through an event of a state
// holder, in the two shapes a holder can take:
//  - the rule of bloc.h: the messages live in MessengerStore (row signals), the state keeps the
//    cursor and a revision, so an append changes one number (the target is below 5 ms in total);
//  - the list in the state: each append copies the list into a new state and `emitState`
//    compares it with the current one element by element (the shape the rule replaces).
#include "app/core/bloc/bloc.h"
#include "app/features/messenger/domain/message_entity.h"
#include "app/features/messenger/domain/messenger_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

using namespace zorva;

namespace {

constexpr int kExisting = 10000;
constexpr int kAppended = 1000;
const QString kConversation = QStringLiteral("c0ffee00-0000-4000-8000-000000000001");

MessageEntity sample(int i)
{
    MessageEntity m;
    m.id = QStringLiteral("6f1c2a9e-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    m.conversationId = kConversation;
    m.senderId = QStringLiteral("5e2d0000-0000-4000-8000-00000000000%1").arg(i % 2);
    m.senderName = QStringLiteral("Ann Example");
    m.content = QStringLiteral("A message of ordinary length, with a few words in it, number %1.").arg(i);
    m.sentAt = Instant::fromUtc(2026, 1, 1, 12).addMicroseconds(i * 1234567LL);
    m.isDelivered = true;
    return m;
}

struct Append {
    MessageEntity message;
};

// The rule: ids, paging and a revision; the rows live in the store.
struct RevisionState {
    std::uint64_t messagesRevision = 0;
    std::optional<QString> nextCursor;
    bool operator==(const RevisionState&) const = default;
};

class RevisionHolder : public Bloc<Append, RevisionState> {
public:
    explicit RevisionHolder(MessengerStore& store) : Bloc(RevisionState{}, QStringLiteral("[bench]")), store_(store)
    {
        on<Append>([this](const Append& e) -> QCoro::Task<> {
            store_.appendMessage(kConversation, e.message);
            update([&](RevisionState s) {
                s.messagesRevision = store_.messagesRevision();
                return s;
            });
            co_return;
        });
    }

private:
    MessengerStore& store_;
};

// The shape the rule replaces: the whole list in the state.
struct ListState {
    std::vector<MessageEntity> messages;
    std::optional<QString> nextCursor;
    bool operator==(const ListState&) const = default;
};

class ListHolder : public Bloc<Append, ListState> {
public:
    explicit ListHolder(ListState initial) : Bloc(std::move(initial), QStringLiteral("[bench]"))
    {
        on<Append>([this](const Append& e) -> QCoro::Task<> {
            update([&](ListState s) {
                s.messages.push_back(e.message);
                return s;
            });
            co_return;
        });
    }
};

std::vector<MessageEntity> conversation()
{
    std::vector<MessageEntity> messages;
    messages.reserve(kExisting);
    for (int i = 0; i < kExisting; ++i)
        messages.push_back(sample(i));
    return messages;
}

template <typename Holder> double appendAll(Holder& holder, const std::vector<MessageEntity>& fresh)
{
    int changes = 0;
    QObject::connect(&holder, &BlocBase::stateChanged, &holder, [&changes] { ++changes; });
    QElapsedTimer timer;
    timer.start();
    for (const auto& m : fresh)
        holder.add(Append{m});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (changes != kAppended)
        std::fprintf(stderr, "unexpected: %d state changes\n", changes);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<MessageEntity> fresh;
    for (int i = kExisting; i < kExisting + kAppended; ++i)
        fresh.push_back(sample(i));

    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        MessengerStore store;
        store.setMessages(kConversation, conversation());
        RevisionHolder holder(store);
        best = std::min(best, appendAll(holder, fresh));
    }
    std::printf("store + revision (the rule):  %d appends to %d messages: %.2f ms in total (target < 5 ms)\n",
                kAppended, kExisting, best);

    ListHolder list(ListState{conversation(), std::nullopt});
    const double copying = appendAll(list, fresh);
    std::printf("list in the state (copy + compare): %d appends to %d messages: %.1f ms in total\n", kAppended,
                kExisting, copying);
    return 0;
}
