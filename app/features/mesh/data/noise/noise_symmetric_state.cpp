#include "app/features/mesh/data/noise/noise_symmetric_state.h"
