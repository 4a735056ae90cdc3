#pragma once

#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QCoroTask>
#include <QList>

namespace zorva {

// The user's own profile sections on the server, addressed by type. Failures reach the caller as
// ApiException or JsonDecodeError.
class IProfileSectionsRepository {
public:
    virtual ~IProfileSectionsRepository() = default;
    // In the server's order.
    virtual QCoro::Task<QList<ProfileSectionEntity>> getMySections() = 0;
    // Stores the whole section of `type`; answers it as stored.
    virtual QCoro::Task<ProfileSectionEntity> upsertSection(SectionType type, SectionContent content,
                                                            SectionVisibility visibility) = 0;
    virtual QCoro::Task<> deleteSection(SectionType type) = 0;
};

}  // namespace zorva
