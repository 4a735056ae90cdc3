/*
 * Runs the section events against the repository and keeps the screen's list in step with the
 * server. A successful write or deletion does not patch the list but queues a load, and a ticketed
 * write is answered only when such a load ends. Loads are numbered as they start, which is how a
 * finished load knows the tickets it may answer.
 */
#include "app/features/profile_sections/domain/profile_sections_bloc.h"

#include "app/core/api/api_exception.h"

namespace zorva {

namespace {

QString failureText(const std::exception& failure)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        return api->toString();
    return QString::fromUtf8(failure.what());
}

}  // namespace

ProfileSectionsBloc::ProfileSectionsBloc(std::shared_ptr<IProfileSectionsRepository> repository, QObject* parent)
    : Bloc(ProfileSectionsInitial{}, QStringLiteral("[ProfileSectionsBloc]"), parent),
      repository_(std::move(repository))
{
    // Loads are registered so that a newer one takes over from one still running, while writes and
    // deletions of different sections may overlap.
    onLatest<LoadMySections>(&ProfileSectionsBloc::onLoad);
    on<UpsertSection>(&ProfileSectionsBloc::onUpsert);
    on<DeleteSection>(&ProfileSectionsBloc::onDelete);
}

void ProfileSectionsBloc::settleUpTo(std::uint64_t load, bool ok)
{
    // A finished load also answers tickets meant for earlier loads that were overtaken. When load
    // 5 ends, tickets recorded for 4 and 5 are answered and one for 6 stays.
    for (auto it = awaitingReload_.begin(); it != awaitingReload_.end();) {
        if (it.value() > load) {
            ++it;
            continue;
        }
        const std::uint64_t ticket = it.key();
        it = awaitingReload_.erase(it);
        emit upsertSettled(ticket, ok);
    }
}

void ProfileSectionsBloc::reloadAfter(std::uint64_t ticket)
{
    // With three loads started, the ticket waits for number 4: it starts after the write finished,
    // so its list includes it. The entry is made before the event is added, so it exists whenever
    // that load starts.
    if (ticket != 0)
        awaitingReload_.insert(ticket, loadsStarted_ + 1);
    add(LoadMySections{});
}

QCoro::Task<> ProfileSectionsBloc::onLoad(const LoadMySections&)
{
    // Taken before the first suspension, so numbers follow the order in which loads start, not
    // end.
    const std::uint64_t number = ++loadsStarted_;
    emitState(ProfileSectionsLoading{});
    QString failure;
    try {
        QList<ProfileSectionEntity> sections = co_await guarded(repository_->getMySections());
        emitState(ProfileSectionsLoaded{std::move(sections)});
        settleUpTo(number, true);
        co_return;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    emitState(ProfileSectionsError{failure});
    settleUpTo(number, false);
}

QCoro::Task<> ProfileSectionsBloc::onUpsert(const UpsertSection& event)
{
    const std::uint64_t ticket = event.ticket;
    QString failure;
    try {
        // The stored section in the answer is dropped, because the reload brings it with the list.
        co_await guarded(repository_->upsertSection(event.type, event.content, event.visibility));
        reloadAfter(ticket);
        co_return;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    emitState(ProfileSectionsError{failure});
    // No reload follows a failed write, so the ticket is answered here and never enters
    // awaitingReload_.
    if (ticket != 0)
        emit upsertSettled(ticket, false);
}

QCoro::Task<> ProfileSectionsBloc::onDelete(const DeleteSection& event)
{
    QString failure;
    try {
        co_await guarded(repository_->deleteSection(event.type));
        reloadAfter(0);
        co_return;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    emitState(ProfileSectionsError{failure});
}

}  // namespace zorva
