// A feature that includes start-up, which sits on top of every feature: refused.
#include "app/startup/app_startup.h"
