#include "rodalume.h"

extern "C" const char* rodalume_version(void) { return RODALUME_VERSION_STRING; }
