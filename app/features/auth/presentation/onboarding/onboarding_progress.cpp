/*
 * Turns the two request flags into a count and a comma-separated list of names in the secure
 * store, and back again. Reading goes by the names whenever their entry exists and falls back on
 * the count otherwise. Saving writes both entries and clearing removes both, so that neither is
 * left to speak for an older state.
 */
#include "app/features/auth/presentation/onboarding/onboarding_progress.h"

#include "app/core/storage/secure_storage_service.h"

#include <QStringList>

namespace zorva {

namespace {
const QString kNotificationsName = QStringLiteral("notifications");
const QString kMicrophoneName = QStringLiteral("microphone");
}  // namespace

QCoro::Task<int> OnboardingProgress::getStep()
{
    const std::optional<QString> text = co_await secure_.read(QString::fromLatin1(kStepKey));
    bool ok = false;
    const int step = text ? text->toInt(&ok) : 0;
    co_return ok ? step : 0;
}

QCoro::Task<> OnboardingProgress::saveStep(int step)
{
    co_await secure_.write(QString::fromLatin1(kStepKey), QString::number(step));
}

QCoro::Task<OnboardingProgress::Requested> OnboardingProgress::requested()
{
    const std::optional<QString> names = co_await secure_.read(QString::fromLatin1(kRequestedKey));
    Requested result;
    if (names) {
        const QStringList list = names->split(QLatin1Char(','), Qt::SkipEmptyParts);
        result.notifications = list.contains(kNotificationsName);
        result.microphone = list.contains(kMicrophoneName);
        co_return result;
    }
    const int step = co_await getStep();
    // A count cannot tell which card it means: 1 gives notifications alone, 2 gives both.
    result.notifications = step >= 1;
    result.microphone = step >= 2;
    co_return result;
}

QCoro::Task<> OnboardingProgress::saveRequested(Requested requested)
{
    QStringList names;
    if (requested.notifications)
        names << kNotificationsName;
    if (requested.microphone)
        names << kMicrophoneName;
    // The microphone alone is saved as the count 1 with its name; the name is what keeps it from
    // reading back as notifications.
    co_await saveStep(int(names.size()));
    co_await secure_.write(QString::fromLatin1(kRequestedKey), names.join(QLatin1Char(',')));
}

QCoro::Task<> OnboardingProgress::clear()
{
    co_await secure_.remove(QString::fromLatin1(kStepKey));
    co_await secure_.remove(QString::fromLatin1(kRequestedKey));
}

}  // namespace zorva
