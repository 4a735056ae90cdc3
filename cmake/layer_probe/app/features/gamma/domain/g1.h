// Half of a circle between two features: gamma includes delta here, delta includes gamma in d2.h.
#include "app/features/delta/domain/d1.h"
