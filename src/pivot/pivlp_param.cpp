/*
 * Resets a parameter record; both cut flags become 0, as lowercut and uppercut are left unwritten.
 */
#include "pivot/prisim.h"

void pivlp_setdefaults(pivlppar *par) {
  par->maxiter = 1000000;
  par->haslowercut = 0;
  par->hasuppercut = 0;
  par->tolx = 1.0e-8;
  par->tols = 1.0e-8;
  par->allowsb = 0;
  par->crashtol = 1.0e-12;
  par->droptol = 1.0e-12;
  par->pivtol = 1.0e-8;
  par->warmstart = 0;
  par->logfreq = 0;
  par->deblev = 0;
  par->pricing = 1;
}
