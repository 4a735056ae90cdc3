/*
 * Connects the domain's repository interface to the HTTP data source, so callers depend on the
 * interface alone.
 */
#pragma once

#include "app/features/profile_sections/data/profile_sections_remote_data_source.h"
#include "app/features/profile_sections/domain/i_profile_sections_repository.h"

#include <memory>

namespace zorva {

// Hands every call to the remote data source unchanged.
class ProfileSectionsRepositoryImpl final : public IProfileSectionsRepository {
public:
    // `remote` must not be null, since the calls below use it without a check.
    explicit ProfileSectionsRepositoryImpl(std::shared_ptr<ProfileSectionsRemoteDataSource> remote)
        : remote_(std::move(remote))
    {
    }

    // Returns the source's task itself instead of awaiting it, so its exceptions surface where the
    // caller awaits.
    QCoro::Task<QList<ProfileSectionEntity>> getMySections() override { return remote_->getMySections(); }
    QCoro::Task<ProfileSectionEntity> upsertSection(SectionType type, SectionContent content,
                                                    SectionVisibility visibility) override
    {
        // The by-value parameter is already this call's own copy, so it is moved on.
        return remote_->upsertSection(type, std::move(content), visibility);
    }
    QCoro::Task<> deleteSection(SectionType type) override { return remote_->deleteSection(type); }

private:
    std::shared_ptr<ProfileSectionsRemoteDataSource> remote_;
};

}  // namespace zorva
