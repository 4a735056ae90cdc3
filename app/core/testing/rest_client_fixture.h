#pragma once

// The REST client a test talks to the dev server with, built the way the app builds it: the
// endpoint service on one base URL, the refresh client behind the auth interceptor, a fixed device
// id and the client's own interceptors. Tests that link it also link the REST client's library.

#include "app/core/api/auth_interceptor.h"
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/fake_api.h"

#include <chrono>
#include <memory>

namespace zorva::testing {

class RestClientFixture {
public:
    struct Options {
        QString deviceId = QStringLiteral("device-1");
        // Short, so that a test that fails does so quickly.
        std::chrono::milliseconds connectTimeout{2000};
        std::chrono::milliseconds receiveTimeout{5000};
        std::chrono::milliseconds retryBaseDelay{500};
        // The refresh client's own timeouts.
        std::chrono::milliseconds refreshConnectTimeout{2000};
        std::chrono::milliseconds refreshReceiveTimeout{5000};
        // Where the tokens live; an in-memory store (`tokens`) when none is given.
        std::shared_ptr<AuthTokenStore> tokenStore;
    };

    // `clock` drives the endpoint service and the client's retry waits.
    RestClientFixture(const QString& baseUrl, Clock& clock, Options options)
        : endpoints(EndpointService::Settings{baseUrl, {}, {baseUrl}}, EndpointCacheOpener{}, clock),
          tokens(std::make_shared<MemoryTokenStore>())
    {
        std::shared_ptr<AuthTokenStore> store = options.tokenStore ? options.tokenStore : tokens;
        auto refresh =
            DioClient::createRefreshClient(endpoints, options.refreshConnectTimeout, options.refreshReceiveTimeout);
        dio = DioClient::create(
            std::make_unique<AuthInterceptor>(std::move(refresh), std::move(store)),
            std::make_shared<FixedDeviceId>(options.deviceId), endpoints, clock,
            DioClient::Options{options.connectTimeout, options.receiveTimeout, options.retryBaseDelay});
    }
    RestClientFixture(const QString& baseUrl, Clock& clock) : RestClientFixture(baseUrl, clock, Options{}) {}

    EndpointService endpoints;
    // The tokens the client sends, unless Options::tokenStore named another store.
    std::shared_ptr<MemoryTokenStore> tokens;
    std::shared_ptr<DioClient> dio;
};

}  // namespace zorva::testing
