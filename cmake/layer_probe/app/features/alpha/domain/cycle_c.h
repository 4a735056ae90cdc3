// Closes the loop.
#include "app/features/alpha/domain/cycle_a.h"
#include "app/features/alpha/domain/leaf.h"
