/*
 * Turns the consent parameters into two server calls, a GET for the grant details and a POST for
 * the approval. Both take their keys from toQueryParameters(), so a change there alters both
 * requests.
 */
#include "app/features/oauth/data/oauth_remote_datasource.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

QCoro::Task<GrantInfo> OAuthRemoteDatasource::getGrantInfo(OAuthAuthorizeParams params)
{
    co_return co_await dio_->get<GrantInfo>(QStringLiteral("/oauth/mobile/grant-info"), params.toQueryParameters(),
                                            &GrantInfo::fromJson);
}

QCoro::Task<QString> OAuthRemoteDatasource::approve(OAuthAuthorizeParams params)
{
    OrderedJson body = OrderedJson::object();
    for (const auto& [key, value] : params.toQueryParameters())
        body.set(key, value);
    // Reduces the answer to its one needed member, so the caller gets plain text and not JSON.
    const auto redirectOf = [](const QJsonValue& json) {
        return JsonReader::of(json, QStringLiteral("OAuthApproveResult"))
            .requiredString(QStringLiteral("redirect_uri"));
    };
    co_return co_await dio_->post<QString>(QStringLiteral("/oauth/mobile/approve"), std::move(body), redirectOf);
}

}  // namespace zorva
