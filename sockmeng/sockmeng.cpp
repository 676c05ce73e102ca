// SOCKMENG.DLL holds only resources (sockmeng.rc): the English texts and
// dialog templates of the TCP/IP port monitor, which SOCKMON loads by name.
// It runs no code of its own.
#include "platform/include/windef.h"
