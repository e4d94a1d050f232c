/*
 * Renumbers the clean-up's progress kinds as driver events and forwards them with the record
 * untouched, returning the progress function's answer.
 */
#include "optimize/optslv.h"

int32_t opt_bievent(void *rec, int32_t kind, void *record) {
  const optcbrec *cb = static_cast<const optcbrec *>(rec);
  if (!cb || !cb->func) return 0;
  int32_t event;
  switch (kind) {
    case 2: event = 10; break;
    case 3: event = 9; break;
    case 4: event = 12; break;
    case 5: event = 13; break;
    default: return 0;
  }
  return cb->func(cb->handle, event, record);
}
