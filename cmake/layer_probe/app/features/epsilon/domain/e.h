// A feature above gamma: it includes gamma, and only gamma's test includes it back.
#include "app/features/gamma/domain/g2.h"
