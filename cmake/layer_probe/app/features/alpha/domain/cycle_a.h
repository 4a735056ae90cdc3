// Three headers that include each other in a loop: refused.
#include "app/features/alpha/domain/cycle_b.h"
