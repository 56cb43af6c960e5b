/*
 * Holds the library's single error store, built on first call.
 */
#include "library/state/LastError.h"

CLastError& LastError() {
  static CLastError store;
  return store;
}
