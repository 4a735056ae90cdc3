#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class Clock;
class ServiceLocator;

// Registers MeshMessagingService as a lazy singleton over the registered MeshTransport, a contact
// table of its own and this device's key pair (MeshDeviceKey; without one the pair is empty, and
// the service refuses to start over a transport that reaches peers).
void registerMeshMessagingService(ServiceLocator& locator, Clock& clock);

// Starts the mesh for the signed-in user after a sign-in: reads the stored access token, takes the
// user id from its "sub" and runs runMeshBootstrap. Never fails: every problem is a "[mesh-boot]"
// log line.
QCoro::Task<> runMeshBootstrapIfAuthenticated(ServiceLocator& locator, Clock& clock);

// The steps of a mesh start, each logged; a failing step lets the next ones run. Never fails.
QCoro::Task<> runMeshBootstrap(ServiceLocator& locator, QString userId, Clock& clock);

// The "sub" of a JWT, unchecked: it names the owner of the mesh service, never authorises anything.
std::optional<QString> _decodeSubFromJwt(const QString& token);

// Stops the mesh at sign-out: disposes and unregisters MeshMessagingService, registers a fresh
// lazy one for the next sign-in, and marks MeshStatusBloc not running. Never fails.
QCoro::Task<> teardownMeshOnLogout(ServiceLocator& locator, Clock& clock);

}  // namespace zorva
