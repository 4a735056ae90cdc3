#include "app/features/mesh/data/crypto/mesh_crypto.h"
