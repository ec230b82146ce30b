// What a program can ask at run time about the library it linked.
#include "posterink.h"

extern "C" const char* posterink_version(void) { return POSTERINK_VERSION_STRING; }

extern "C" int posterink_api_level(void) { return POSTERINK_API_LEVEL; }
