/*
 * Turns the feed's signals into events, whose handlers change a copy of the state and hand it
 * back. Streamed text piles up per conversation until a system message there removes it, seams are
 * kept per message, and a session reset returns to the empty state.
 */
#include "app/features/assistant/domain/analyst_bloc.h"

#include "app/features/assistant/domain/analyst_feed.h"

namespace zorva {

AnalystBloc::AnalystBloc(AnalystFeed& feed, QObject* parent)
    : Bloc(AnalystState{}, QStringLiteral("[AnalystBloc]"), parent)
{
    on<AnalystChunkReceived>([this](const AnalystChunkReceived& e) -> QCoro::Task<> {
        update([&](AnalystState s) {
            // The first piece creates the entry and later ones extend it: "Hel" then "lo" gives
            // "Hello".
            s.pendingText[e.conversationId] += e.text;
            return s;
        });
        co_return;
    });
    on<AnalystSeamReceived>([this](const AnalystSeamReceived& e) -> QCoro::Task<> {
        update([&](AnalystState s) {
            s.seams[e.seam.messageId] = e.seam;
            return s;
        });
        co_return;
    });
    on<AnalystReplyArrived>([this](const AnalystReplyArrived& e) -> QCoro::Task<> {
        update([&](AnalystState s) {
            // Erasing an id without streamed text does nothing, so an unrelated system message
            // leaves the state equal to what it was.
            s.pendingText.erase(e.conversationId);
            return s;
        });
        co_return;
    });
    on<AnalystSessionReset>([this](const AnalystSessionReset&) -> QCoro::Task<> {
        emitState(AnalystState{});
        co_return;
    });

    connect(&feed, &AnalystFeed::chunkReceived, this, [this](const AnalystChunk& c) {
        add(AnalystChunkReceived{c.conversationId, c.text});
    });
    connect(&feed, &AnalystFeed::seamReceived, this, [this](const AnalystSeam& s) { add(AnalystSeamReceived{s}); });
    connect(&feed, &AnalystFeed::systemMessageReceived, this,
            [this](const QString& conversationId) { add(AnalystReplyArrived{conversationId}); });
    connect(&feed, &AnalystFeed::sessionReset, this, [this] { add(AnalystSessionReset{}); });
}

}  // namespace zorva
