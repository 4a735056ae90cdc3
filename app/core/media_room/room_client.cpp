#include "app/core/media_room/room_client.h"
