// A feature's data that includes its own presentation: refused; its own domain is fine.
#include "app/features/alpha/presentation/alpha_screen.h"
#include "app/features/alpha/domain/alpha.h"
