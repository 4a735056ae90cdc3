/*
 * Keeps the wake-phrase settings in a box and tracks whether listening is wanted. Each getter and
 * setter looks the box up anew, so initBox has to run first, and a value of the wrong JSON type
 * throws instead of being read as a default. resume reads the switch before it changes anything,
 * then sets active_ and arms a single restart timer; pause and stop both drop that timer, but only
 * stop withdraws the wish to listen.
 */
#include "app/features/assistant/data/wake_word_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"

#include <QLoggingCategory>

namespace zorva {

Q_LOGGING_CATEGORY(lcWakeWord, "zorva.assistant.wakeword")

namespace {

const QString kEnabled = QStringLiteral("enabled");
const QString kPhrase = QStringLiteral("phrase");

// A stored value of the wrong type is a damaged setting, not a default: the caller hears of it.
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    // The three arguments are filled in one pass, so a percent sign inside one is not expanded by
    // the next. The text reads, for example: wake_word_settings: the stored "enabled" is not a
    // boolean.
    throw BoxError(QStringLiteral("%1: the stored \"%2\" is not %3")
                       .arg(QLatin1String(WakeWordService::kBoxName), key, QLatin1String(expected)));
}

}  // namespace

QCoro::Task<> WakeWordService::initBox(BoxStore& boxes)
{
    if (!boxes.isBoxOpen(QLatin1String(kBoxName)))
        boxes.openBox(QLatin1String(kBoxName));
    // Nothing is awaited here; co_return alone makes this a coroutine that start-up can await.
    co_return;
}

WakeWordService::WakeWordService(BoxStore& boxes, Clock& clock) : boxes_(boxes), clock_(clock) {}

WakeWordService::~WakeWordService() = default;

Box& WakeWordService::box() const { return boxes_.openedBox(QLatin1String(kBoxName)); }

bool WakeWordService::isSettingEnabled() const
{
    const std::optional<QJsonValue> value = box().get(kEnabled);
    if (!value)
        return false;
    if (!value->isBool())
        wrongType(kEnabled, "a boolean");
    return value->toBool();
}

void WakeWordService::setSettingEnabled(bool enabled) { box().put(kEnabled, enabled); }

QString WakeWordService::settingPhrase() const
{
    const std::optional<QJsonValue> value = box().get(kPhrase);
    if (!value)
        return {};
    if (!value->isString())
        wrongType(kPhrase, "a text");
    return value->toString();
}

void WakeWordService::setSettingPhrase(const QString& phrase) { box().put(kPhrase, phrase); }

QString WakeWordService::effectivePhrase(const QString& languageCode) const
{
    const QString phrase = settingPhrase();
    if (!phrase.isEmpty())
        return phrase;
    // The code is matched by its beginning and with case: "ru-RU" gives the Russian phrase, "RU"
    // the English one.
    return languageCode.startsWith(QLatin1String("ru")) ? QString::fromUtf8("Привет, Зорва")
                                                        : QStringLiteral("Hello Zorva");
}

void WakeWordService::pause()
{
    cancelRestart();
    running_ = false;
}

void WakeWordService::resume()
{
    if (!isSettingEnabled())
        return;
    active_ = true;
    qCInfo(lcWakeWord).noquote() << "[WakeWord] resume (iOS)";
    if (!running_)
        scheduleRestart();
}

void WakeWordService::stop()
{
    active_ = false;
    cancelRestart();
    running_ = false;
}

void WakeWordService::scheduleRestart()
{
    // Dropping the old timer first makes the delay count from the latest call.
    cancelRestart();
    // A detector would be started again when this fires; there is none to start.
    restart_ = clock_.startTimer(kRestartDelay, false, [] {});
}

void WakeWordService::cancelRestart() { restart_.reset(); }

}  // namespace zorva
