// Stand-in for the Windows header of this name in resource scripts.
#pragma once
#include "rc_defs.h"
