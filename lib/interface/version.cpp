/*
 * Reports the library's version, as a string and as a number.
 */
#include "rodalume.h"

extern "C" const char* rodalume_version(void) { return RODALUME_VERSION_STRING; }

extern "C" int rodalume_version_number(void) { return RODALUME_VERSION_NUMBER; }
