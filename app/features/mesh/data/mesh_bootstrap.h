#pragma once

#include <QCoroTask>

namespace zorva {

class ServiceLocator;

// Starts the mesh for the signed-in user after a sign-in: reads the stored access token, takes the
// user id from its "sub", starts the registered MeshMessagingService as "zorva-mesh-<user id>" and
// marks MeshStatusBloc running. Never fails: every problem is logged with "[mesh-boot]".
QCoro::Task<> runMeshBootstrapIfAuthenticated(ServiceLocator& locator);

// Stops the mesh at sign-out: disposes and unregisters MeshMessagingService when it is registered
// (nothing registers it again in this run), then marks MeshStatusBloc not running. Never fails.
QCoro::Task<> teardownMeshOnLogout(ServiceLocator& locator);

}  // namespace zorva
