// clang-format off
#include "app/core/api/dio_client.h"
#include "app/core/api/api_exception.h"
#include "app/features/alpha/data/alpha_repository.h"
// clang-format on
// A screen that calls the REST client itself (line 2): refused; the feature's data layer and the
// REST client's error type are fine.
