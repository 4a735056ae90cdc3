// A core file that reaches into a feature, even its domain: refused.
#include "app/features/mesh/domain/mesh_envelope.h"
