/*
 * Serves the instruction text for a language from memory while that copy is younger than kMaxAge,
 * otherwise from the server, and from the box when the server fails or sends no usable body. get()
 * answers from memory, joins a running fetch or starts one; fetchInto() runs the fetch and
 * completes the outcome its waiters share. A fallback answer does not enter memory, so the next
 * call after it asks the server again.
 */
#include "app/features/assistant/data/assistant_instructions_repository.h"

#include "app/core/api/dio_client.h"
#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_error.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <QJsonObject>
#include <QPointer>

namespace zorva {

Q_LOGGING_CATEGORY(lcAssistantInstructions, "zorva.assistant.instructions")

namespace {

const QString kTag = QStringLiteral("[AssistantInstructions]");

// One key per language: "en" gives "body_en".
QString boxKey(const QString& languageCode) { return QStringLiteral("body_") + languageCode; }

}  // namespace

AssistantInstructionsRepository::AssistantInstructionsRepository(DioClient& dio, Box& box, Clock& clock)
    : dio_(dio), box_(box), clock_(clock)
{
}

QCoro::Task<std::optional<QString>> AssistantInstructionsRepository::get(QString languageCode)
{
    if (const auto fresh = fetched_.find(languageCode); fresh != fetched_.end()) {
        const auto age = std::chrono::milliseconds(clock_.monotonicMs() - fresh->second.atMs);
        if (age < kMaxAge)
            co_return fresh->second.text;
    }
    // The waiter holds its own copy of the shared outcome: the record goes when the fetch ends,
    // which may happen before this call resumes.
    Completer<std::optional<QString>> done;
    if (const auto running = inFlight_.find(languageCode); running != inFlight_.end()) {
        done = running->second;
    } else {
        // The record must be in place before the fetch starts: a fetch that ended at once would
        // erase nothing, and the record added afterwards would stay and block later refreshes.
        inFlight_.emplace(languageCode, done);
        startDetached(fetchInto(languageCode, done), kTag);
    }
    co_return co_await done.wait();
}

QCoro::Task<> AssistantInstructionsRepository::fetchInto(QString languageCode, Completer<std::optional<QString>> done)
{
    QPointer<AssistantInstructionsRepository> self(this);
    std::optional<QString> text = co_await fetch(languageCode);
    // The repository may be gone after the await, hence the check; waiters are completed either
    // way. Erasing first keeps a woken waiter that calls get() again from joining a finished
    // fetch.
    if (self)
        self->inFlight_.erase(languageCode);
    done.complete(std::move(text));
}

QCoro::Task<std::optional<QString>> AssistantInstructionsRepository::fetch(QString languageCode)
{
    QPointer<AssistantInstructionsRepository> self(this);
    // Named locals: GCC 12 mishandles temporaries built inside a co_await expression.
    const QString path = QStringLiteral("/assistant/instructions");
    const QueryParams query{{QStringLiteral("locale"), languageCode}};
    QJsonValue answer;
    try {
        answer = co_await dio_.get<QJsonValue>(path, query);
    } catch (const std::exception& error) {
        logHandled(lcAssistantInstructions, kTag + QStringLiteral(" fetch failed"), error);
        if (!self)
            co_return std::nullopt;
        co_return storedCopy(languageCode);
    }
    if (!self)
        co_return std::nullopt;

    const QJsonValue body = answer.isObject() ? answer.toObject().value(QStringLiteral("body")) : QJsonValue();
    // A non-object answer, a missing or non-text body and an empty one all end here, leaving the
    // stored copy untouched.
    if (!body.isString() || body.toString().isEmpty())
        co_return storedCopy(languageCode);

    const QString text = body.toString();
    fetched_[languageCode] = Fetched{text, clock_.monotonicMs()};
    try {
        box_.putText(boxKey(languageCode), text);
    } catch (const BoxError& error) {
        // The template still serves this run; only the offline copy is older.
        logHandled(lcAssistantInstructions, kTag + QStringLiteral(" storing the copy failed"), error);
    }
    co_return text;
}

std::optional<QString> AssistantInstructionsRepository::storedCopy(const QString& languageCode) const
{
    try {
        return box_.getText(boxKey(languageCode));
    } catch (const BoxError& error) {
        logHandled(lcAssistantInstructions, kTag + QStringLiteral(" stored copy unreadable"), error);
        return std::nullopt;
    }
}

}  // namespace zorva
