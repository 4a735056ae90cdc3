/*
 * Maps the profile section operations onto HTTP requests to one path and turns the JSON answers
 * into entities. Reading and writing hand the client a decoder along with the request, so an
 * answer of the wrong shape reaches the awaiting caller as an exception. Deletion names its
 * section in the path and waits only for completion.
 */
#include "app/features/profile_sections/data/profile_sections_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

namespace zorva {

namespace {
const QString kPath = QStringLiteral("/profile-sections");
}  // namespace

OrderedJson ProfileSectionsRemoteDataSource::upsertBody(SectionType type, const SectionContent& content,
                                                        SectionVisibility visibility)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("type"), sectionTypeWire(type))
        .set(QStringLiteral("content"), content.toJson())
        .set(QStringLiteral("visibility"), sectionVisibilityWire(visibility));
    return body;
}

QCoro::Task<QList<ProfileSectionEntity>> ProfileSectionsRemoteDataSource::getMySections()
{
    const Converter<QList<ProfileSectionEntity>> decode = [](const QJsonValue& body) {
        // QJsonValue::toArray() gives an empty array for anything that is not one, so without this
        // check a wrong answer would pass for a user with no sections.
        if (!body.isArray())
            throw JsonDecodeError(QStringLiteral("profile sections: expected a list"));
        QList<ProfileSectionEntity> sections;
        for (const QJsonValue& element : body.toArray())
            sections.append(ProfileSectionEntity::fromJson(jsonObject(element, QStringLiteral("profile sections[]"))));
        return sections;
    };
    const QueryParams none;
    QList<ProfileSectionEntity> sections = co_await dio_->get<QList<ProfileSectionEntity>>(kPath, none, decode);
    co_return sections;
}

QCoro::Task<ProfileSectionEntity>
ProfileSectionsRemoteDataSource::upsertSection(SectionType type, SectionContent content, SectionVisibility visibility)
{
    const Converter<ProfileSectionEntity> decode = [](const QJsonValue& body) {
        return ProfileSectionEntity::fromJson(jsonObject(body, QStringLiteral("profile section")));
    };
    // Both content and visibility go into every write, so a write replaces them together.
    RequestBody body(upsertBody(type, content, visibility));
    ProfileSectionEntity stored = co_await dio_->put<ProfileSectionEntity>(kPath, std::move(body), decode);
    co_return stored;
}

QCoro::Task<> ProfileSectionsRemoteDataSource::deleteSection(SectionType type)
{
    // SectionType::skills gives "/profile-sections/SKILLS".
    const QString path = kPath + QLatin1Char('/') + escapePathSegment(sectionTypeWire(type));
    co_await dio_->del(path);
}

}  // namespace zorva
