/*
 * Words a flag for printing; negative values count as on.
 */
#include "cpub/bool.h"

const char *bool_tostr(int flag) { return flag ? "on" : "off"; }
