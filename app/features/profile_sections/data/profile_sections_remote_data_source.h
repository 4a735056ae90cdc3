#pragma once

#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace zorva {

class DioClient;

// The calls under "/profile-sections".
class ProfileSectionsRemoteDataSource {
public:
    explicit ProfileSectionsRemoteDataSource(std::shared_ptr<DioClient> dio) : dio_(std::move(dio)) {}
    virtual ~ProfileSectionsRemoteDataSource() = default;

    // GET: the answer must be an array; one element that does not decode fails the whole list.
    virtual QCoro::Task<QList<ProfileSectionEntity>> getMySections();
    // PUT {"type", "content", "visibility"}: the answer decoded as the stored section.
    virtual QCoro::Task<ProfileSectionEntity> upsertSection(SectionType type, SectionContent content,
                                                            SectionVisibility visibility);
    // DELETE "/profile-sections/<TYPE>"; the answer's body is not read.
    virtual QCoro::Task<> deleteSection(SectionType type);

    // The PUT body, in the server's key order.
    static OrderedJson upsertBody(SectionType type, const SectionContent& content, SectionVisibility visibility);

private:
    std::shared_ptr<DioClient> dio_;
};

}  // namespace zorva
