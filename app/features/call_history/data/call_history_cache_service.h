#pragma once

#include <QJsonObject>
#include <QList>

#include <optional>

namespace zorva {

class Box;
class BoxStore;

// The call history's offline copy in the box "call_history_cache": under "history" the items of
// the last history answer and under "personal_room" the last personal-room answer, each as the
// JSON text the server sent. Reads answer none while the box is closed and for a value that does not
// decode; writes do nothing while it is closed. UI thread only.
class CallHistoryCacheService {
public:
    static constexpr const char* kBoxName = "call_history_cache";

    explicit CallHistoryCacheService(BoxStore& boxes) : boxes_(boxes) {}

    // Opens the box; a file that cannot be opened is deleted and opened again empty (a second
    // failure throws BoxError).
    void init();

    std::optional<QList<QJsonObject>> getHistory() const;
    void saveHistory(const QList<QJsonObject>& items);
    std::optional<QJsonObject> getPersonalRoom() const;
    void savePersonalRoom(const QJsonObject& room);

    // Forgets both (another account's calls).
    void clear();

private:
    BoxStore& boxes_;
    Box* box_ = nullptr;
};

}  // namespace zorva
