/*
 * Holds the library's single values instance, built on first call.
 */
#include "library/state/LibraryValues.h"

CLibraryValues& LibraryValues() {
  static CLibraryValues values;
  return values;
}
