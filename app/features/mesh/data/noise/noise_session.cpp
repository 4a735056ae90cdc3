#include "app/features/mesh/data/noise/noise_session.h"
