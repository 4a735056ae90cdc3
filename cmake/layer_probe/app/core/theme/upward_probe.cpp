// A theme file that reaches up into services: the layer check must refuse it (see check_layers.py).
#include "app/core/services/wallpaper_service.h"
