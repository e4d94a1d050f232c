/* Run-time loading of one shared library. */
#ifndef KORVA_CPUB_DLMAN_H
#define KORVA_CPUB_DLMAN_H

struct memman;

struct dlman {
  memman *mm;     /* handle taken from the host functions, text from the manager */
  void *module;   /* the loader's handle, NULL when loading failed */
  char *errtext;  /* "[name] reason" of a failed load, or NULL */
};

/* 0 loaded; 1 loading failed (a handle without module is stored all the
 * same); 2 no memory for the handle (*h NULL).  *errtext, when given, is set
 * to NULL first and to the handle's error text on code 1.  A bare name is
 * tried as given and then as lib<name>.so. */
int dlman_open(memman *mm, const char *name, dlman **h, char **errtext);
/* NULL for a NULL handle, a handle without module or an unknown name. */
void *dlman_getproc(dlman *h, const char *name);
void dlman_close(dlman **h);

#endif
