// Stand-in for <winuser.h> in resource scripts: the definitions of rc_defs.h.
#pragma once
#include "rc_defs.h"
