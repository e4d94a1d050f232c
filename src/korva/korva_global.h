/* Entry table of the outside branch-and-bound library. */
#ifndef KORVA_KORVA_GLOBAL_H
#define KORVA_KORVA_GLOBAL_H

struct dlman;

typedef void (*globallib_proc)(void);

/* Slots in lookup order, except that setModelDou precedes setModelInt. */
enum {
  GLOBALLIB_CREATEENV,
  GLOBALLIB_CREATEMODEL,
  GLOBALLIB_DELETEENV,
  GLOBALLIB_DELETEMODEL,
  GLOBALLIB_BNBSOLVE,
  GLOBALLIB_GETMIPSOLUTIONSTATUS,
  GLOBALLIB_GETMIPSLACKS,
  GLOBALLIB_SETMODELDOUPARAMETER,
  GLOBALLIB_SETMODELINTPARAMETER,
  GLOBALLIB_SETENVDOUPARAMETER,
  GLOBALLIB_SETENVINTPARAMETER,
  GLOBALLIB_LOADLPDATA,
  GLOBALLIB_LOADQCDATA,
  GLOBALLIB_LOADMIPDATA,
  GLOBALLIB_LOADVARPRIORITIES,
  GLOBALLIB_LOADVARSTARTPOINT,
  GLOBALLIB_SETCALLBACK,
  GLOBALLIB_SETMIPCALLBACK,
  GLOBALLIB_GETCALLBACKINFO,
  GLOBALLIB_GETMIPCALLBACKINFO,
  GLOBALLIB_NUMPROCS
};

struct globallib {
  dlman *lib;                             /* the loaded library */
  globallib_proc proc[GLOBALLIB_NUMPROCS]; /* NULL where a name was not found */
};

/* Name of the library and of its entry points, by slot. */
extern const char *const globallib_libname;
extern const char *const globallib_procname[GLOBALLIB_NUMPROCS];

#endif
