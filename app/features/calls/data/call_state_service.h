#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// One live call line: a room this device is in, with what the application knows about the call.
struct CallLine {
    QString roomName;
    std::optional<QString> conversationId;
    std::optional<QString> e2eeKey;
    std::optional<QString> calleeName;
    bool onHold = false;
    bool mutedBeforeHold = false;

    bool operator==(const CallLine&) const = default;
};

// The application's registry of live call lines, keyed by room name in the order rooms were first
// added; one line is the active one. Openers of calls count the lines and start a new call only
// while fewer than kMaxLines are held (the registry itself does not refuse a line). It holds no
// media connection here: the call screen owns that. One instance, from the composition root.
// UI thread only.
class CallStateService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;

    using QObject::QObject;

    int lineCount() const { return int(lines_.size()); }
    bool canAddLine() const { return lineCount() < kMaxLines; }
    std::vector<CallLine> allLines() const { return lines_; }
    std::optional<QString> roomName() const { return roomName_; }
    std::optional<CallLine> activeLine() const;
    std::optional<CallLine> line(const QString& roomName) const;

    // Stores a line under `roomName` (replacing that room's line in its place) and makes it active.
    void setRoom(const QString& roomName, std::optional<QString> conversationId = std::nullopt,
                 std::optional<QString> e2eeKey = std::nullopt, std::optional<QString> calleeName = std::nullopt);
    // Removes the line of `roomName`; when it was active, no line is active any more.
    void endLine(const QString& roomName);

signals:
    // The active room changed (none when no line is active).
    void activeRoomChanged(const std::optional<QString>& roomName);
    void linesChanged();

private:
    std::vector<CallLine> lines_;
    std::optional<QString> roomName_;
};

}  // namespace zorva
