// A desktop kit file that reaches up into the signed-in frame built on the kit: refused.
#include "app/core/desktop/shell/desktop_shell.h"
