/* A library that loads but has none of the branch-and-bound entry points. */
extern "C" int standin_noentries(void) { return 0; }
