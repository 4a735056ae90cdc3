#pragma once

#include "app/core/utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace zorva {

class Box;
class Clock;
class DioClient;

// The server's instruction template per language, which takes the place of the built-in one when
// it is there. A template is kept in memory for 15 minutes per language code and in the box
// "assistant_instructions" (key "body_" + code) for when the server cannot give one.
//
// `get` never fails: a failed or empty answer gives the stored copy, or none, and leaves the
// memory as it was, so the next `get` asks the server again. Concurrent calls for one code share
// one request; each code has its own age. UI thread only; the box, the client and the clock
// outlive the repository.
class AssistantInstructionsRepository : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kMaxAge{900};
    static constexpr const char* kBoxName = "assistant_instructions";

    AssistantInstructionsRepository(DioClient& dio, Box& box, Clock& clock);

    // The template for `languageCode`: the one fetched less than 15 minutes ago, else the
    // server's answer, else the stored copy, else none.
    QCoro::Task<std::optional<QString>> get(QString languageCode);

private:
    struct Fetched {
        QString text;
        std::int64_t atMs = 0;  // the clock's monotonic reading when it arrived
    };

    QCoro::Task<> fetchInto(QString languageCode, Completer<std::optional<QString>> done);
    QCoro::Task<std::optional<QString>> fetch(QString languageCode);
    std::optional<QString> storedCopy(const QString& languageCode) const;

    DioClient& dio_;
    Box& box_;
    Clock& clock_;
    std::map<QString, Fetched> fetched_;
    std::map<QString, Completer<std::optional<QString>>> inFlight_;
};

}  // namespace zorva
