// The other half of the circle: delta includes gamma back.
#include "app/features/gamma/domain/g2.h"
