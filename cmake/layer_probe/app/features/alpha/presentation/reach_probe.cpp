// A feature that reaches another feature's data: refused; its domain and its module header are fine.
#include "app/features/beta/data/beta_store.h"
#include "app/features/beta/domain/beta.h"
#include "app/features/beta/beta_module.h"
