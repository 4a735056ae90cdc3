#pragma once

#include <QCoroTask>

namespace zorva {

// Fills the service locator once at start-up, in a fixed order: services that need an
// asynchronous opening step are created and initialised here (each awaited before the next
// step); everything else is registered as a lazy singleton or a factory. An error of any awaited
// step ends it with that error; the registrations made before it stay.
QCoro::Task<> setupDependencies();

}  // namespace zorva
