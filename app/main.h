#pragma once

namespace zorva::engine {
struct AppContext;
}

namespace zorva {

// Builds the app into the engine's view. Runs once, on the UI thread.
void appMain(engine::AppContext* context);

}  // namespace zorva
