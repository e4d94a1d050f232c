#ifndef KORVA_CPUB_BOOL_H
#define KORVA_CPUB_BOOL_H

/* "on" for a nonzero flag, "off" for 0 (constant text). */
const char *bool_tostr(int flag);

#endif
