#pragma once

#include "app/core/media_room/room.h"
#include "app/core/utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class Clock;
class RoomClient;

// A recording or transcription that runs in a line's room, as the screen that showed the line
// last knew it. A screen that takes the line again (after its back arrow or a line switch) starts
// from it, so the user who started the recording can still stop it.
struct CallRecordingSession {
    QString initiatorId;
    QString initiatorName;
    bool isRecording = false;
    bool transcriptionActive = false;

    bool operator==(const CallRecordingSession&) const = default;
};

// One live call line: a connected room this device is in, with what the application knows about
// the call. Only the two hold fields and the recording change after the line is made.
struct CallLine {
    std::shared_ptr<Room> room;
    QString roomName;
    std::optional<QString> conversationId;
    // The room's shared end-to-end key: a secret, never logged.
    std::optional<QString> e2eeKey;
    std::optional<QString> calleeName;
    bool onHold = false;
    bool mutedBeforeHold = false;
    std::optional<CallRecordingSession> recording;

    bool operator==(const CallLine&) const = default;
};

// The application's registry of live call lines, keyed by room name in the order rooms were first
// added; one line is the active one. The registry owns each line's room until the line ends and
// disconnects it then; a call screen that closes leaves its line here for the next screen.
// Openers of calls count the lines and start a new call only while `canAddLine()` (the registry
// itself refuses a line only in `connectInBackground`).
//
// `activeRoomChanged` is delivered from the event loop after the operation that made it returned.
// Disconnect, microphone and camera failures never leave the registry: the bookkeeping goes on as
// if they had succeeded. One instance for the whole run, from the composition root; it outlives
// sign-out. UI thread only.
class CallStateService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;
    static constexpr std::chrono::milliseconds kEarpieceDelay{500};

    // What joining a call without a screen needs; given by the composition root once the REST
    // client can be reached.
    struct BackgroundMedia {
        RoomClient* client = nullptr;
        // POST "/voice/rooms/<room>/join": the answer's token (throws without one).
        std::function<QCoro::Task<QString>(QString roomName)> joinToken;
        // The media server's URL for a room connection.
        std::function<QString()> mediaUrl;
        // Routes call audio to the earpiece (may throw).
        std::function<QCoro::Task<>()> routeToEarpiece;
    };

    explicit CallStateService(Clock& clock, QObject* parent = nullptr);
    ~CallStateService() override;

    void setBackgroundMedia(BackgroundMedia media) { media_ = std::move(media); }

    int lineCount() const { return int(lines_.size()); }
    bool canAddLine() const { return lineCount() < kMaxLines; }
    std::vector<CallLine> allLines() const { return lines_; }
    std::optional<QString> roomName() const { return roomName_; }
    std::optional<CallLine> activeLine() const;
    std::optional<CallLine> line(const QString& roomName) const;
    std::shared_ptr<Room> room() const;
    std::optional<QString> conversationId() const;
    std::optional<QString> e2eeKey() const;
    bool isBackgroundConnecting() const { return backgroundConnecting_; }
    bool didSelfAnswer(const QString& roomName) const { return selfAnswered_.contains(roomName); }
    // No device reports a call answered elsewhere yet, so this answers false.
    bool isAnsweredElsewhere(const QString& roomName) const { return answeredElsewhere_.contains(roomName); }
    bool isAiTwinActive(const QString& roomName) const { return aiTwinRooms_.contains(roomName); }
    std::optional<QString> outgoingCalleeId() const { return outgoingCalleeId_; }
    std::optional<QString> outgoingRoomName() const { return outgoingRoomName_; }

    // Stores a fresh line under `roomName` (replacing that room's line in its place, whose
    // recording stays: the room is the same) and makes it active; the previously active line is not
    // touched.
    void setRoom(std::shared_ptr<Room> room, const QString& roomName, std::optional<QString> conversationId = {},
                 std::optional<QString> e2eeKey = {}, std::optional<QString> calleeName = {});
    // Holds the active line (when it is another room) and activates the line of `roomName`.
    QCoro::Task<> holdAndSwitch(QString roomName);
    // Removes and disconnects the line of `roomName`; when it was active, the first remaining line
    // becomes active.
    QCoro::Task<> endLine(QString roomName);
    // The active call ended without the registry disconnecting anything: drops the active line
    // (all lines without an active room) and abandons a running background connect.
    void notifyEnded();
    // Ends every line: announces no active room, then disconnects the rooms one by one.
    QCoro::Task<> endCall();
    // Joins the call of `roomName` without a screen: true when a line of it exists afterwards.
    // Never throws.
    QCoro::Task<bool> connectInBackground(QString roomName, std::optional<QString> conversationId = {},
                                          std::optional<QString> e2eeKey = {});
    // The running background connect's result, else whether any line exists.
    QCoro::Task<bool> waitForBackgroundConnect();

    void markOutgoing(const QString& calleeId, const std::optional<QString>& roomName = std::nullopt);
    // Forgets the outgoing call, unless `peerId` names another callee.
    void clearOutgoing(const std::optional<QString>& peerId = std::nullopt);
    // The microphone state a screen leaves a line with, applied when the line becomes active again.
    void setMutedBeforeHold(const QString& roomName, bool muted);
    // The recording a screen leaves a line with (none: nothing runs); nothing without that line.
    void setRecording(const QString& roomName, std::optional<CallRecordingSession> recording);
    void markSelfAnswered(const QString& roomName) { selfAnswered_.insert(roomName); }
    void clearAnsweredState(const QString& roomName);
    void markAiTwinActive(const QString& roomName) { aiTwinRooms_.insert(roomName); }
    void unmarkAiTwinActive(const QString& roomName) { aiTwinRooms_.remove(roomName); }

signals:
    // The new active room (none when no line is active); always after the operation returned.
    void activeRoomChanged(const std::optional<QString>& roomName);
    // Lines were added, removed, held or resumed.
    void linesChanged();

private:
    CallLine* find(const QString& roomName);
    void announce(const std::optional<QString>& roomName);
    QCoro::Task<> hold(QString roomName);
    QCoro::Task<> activate(QString roomName, bool announceIt);
    QCoro::Task<> switchMicrophone(std::shared_ptr<Room> room, bool on);

    Clock& clock_;
    BackgroundMedia media_;
    std::vector<CallLine> lines_;
    std::optional<QString> roomName_;
    bool backgroundConnecting_ = false;
    std::optional<Completer<bool>> backgroundResult_;
    int backgroundResultGeneration_ = 0;
    int connectGeneration_ = 0;
    std::optional<QString> outgoingCalleeId_;
    std::optional<QString> outgoingRoomName_;
    QSet<QString> answeredElsewhere_;
    QSet<QString> selfAnswered_;
    QSet<QString> aiTwinRooms_;
};

}  // namespace zorva
