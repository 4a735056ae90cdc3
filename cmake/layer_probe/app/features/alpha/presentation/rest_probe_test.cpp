// A test of the screen may stand up the REST client it talks to.
#include "app/core/api/dio_client.h"
