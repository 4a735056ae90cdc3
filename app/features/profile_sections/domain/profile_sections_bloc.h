#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/profile_sections/domain/i_profile_sections_repository.h"

#include <QMap>

#include <cstdint>
#include <memory>
#include <variant>

namespace zorva {

struct LoadMySections {
    bool operator==(const LoadMySections&) const = default;
};
// `ticket`, when not zero, is answered once through upsertSettled.
struct UpsertSection {
    SectionType type = SectionType::coreValues;
    SectionContent content;
    SectionVisibility visibility = SectionVisibility::private_;
    std::uint64_t ticket = 0;
    bool operator==(const UpsertSection&) const = default;
};
struct DeleteSection {
    SectionType type = SectionType::coreValues;
    bool operator==(const DeleteSection&) const = default;
};
using ProfileSectionsEvent = std::variant<LoadMySections, UpsertSection, DeleteSection>;

struct ProfileSectionsInitial {
    bool operator==(const ProfileSectionsInitial&) const = default;
};
struct ProfileSectionsLoading {
    bool operator==(const ProfileSectionsLoading&) const = default;
};
struct ProfileSectionsLoaded {
    QList<ProfileSectionEntity> sections;  // in the server's order
    bool operator==(const ProfileSectionsLoaded&) const = default;
};
// The failure's text form ("ApiException(<status>): <message>" for a server answer).
struct ProfileSectionsError {
    QString message;
    bool operator==(const ProfileSectionsError&) const = default;
};
using ProfileSectionsState =
    std::variant<ProfileSectionsInitial, ProfileSectionsLoading, ProfileSectionsLoaded, ProfileSectionsError>;

// The sections list of one sections screen. Writes emit no loading state: each success reloads the
// whole list, each failure ends in ProfileSectionsError. Handlers run side by side; of overlapping
// reloads the one started last sets the list.
class ProfileSectionsBloc final : public Bloc<ProfileSectionsEvent, ProfileSectionsState> {
    Q_OBJECT
public:
    explicit ProfileSectionsBloc(std::shared_ptr<IProfileSectionsRepository> repository, QObject* parent = nullptr);

    // A fresh ticket for UpsertSection.
    std::uint64_t nextTicket() { return ++lastTicket_; }

signals:
    // The write of `ticket` and the reload after it both succeeded (`ok`), or one of them failed.
    void upsertSettled(std::uint64_t ticket, bool ok);

private:
    QCoro::Task<> onLoad(const LoadMySections& event);
    QCoro::Task<> onUpsert(const UpsertSection& event);
    QCoro::Task<> onDelete(const DeleteSection& event);
    void reloadAfter(std::uint64_t ticket);
    void settleUpTo(std::uint64_t load, bool ok);

    std::shared_ptr<IProfileSectionsRepository> repository_;
    std::uint64_t lastTicket_ = 0;
    std::uint64_t loadsStarted_ = 0;
    // Tickets waiting for a reload, with the number of the reload that will carry them.
    QMap<std::uint64_t, std::uint64_t> awaitingReload_;
};

}  // namespace zorva
