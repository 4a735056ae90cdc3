// A test may include a feature that includes its own: no circle is made by test code.
#include "app/features/epsilon/domain/e.h"
