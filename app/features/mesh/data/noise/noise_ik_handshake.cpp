#include "app/features/mesh/data/noise/noise_ik_handshake.h"
