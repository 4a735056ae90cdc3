// Second of the loop; it also includes a header outside the loop, which is no part of it.
#include "app/features/alpha/domain/cycle_c.h"
#include "app/features/alpha/domain/leaf.h"
