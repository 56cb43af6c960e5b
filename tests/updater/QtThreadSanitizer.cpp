// ThreadSanitizer and Qt, for the test programs that run Qt's windows.
//
// Qt is not instrumented. Its painting hands image work (conversions,
// scaling, fills) to the threads of its own thread pool, which allocate and
// free their work items inside Qt, synchronised by Qt's own locks, which
// ThreadSanitizer cannot see; every such report has Qt code on both sides.
// The calls that the Qt libraries themselves make into the sanitizer's
// interceptors (new, delete, memcpy and the like) are therefore ignored, and
// so are those of GLib, whose main loop Qt's threads run on (each thread of
// the pool allocates and frees its loop's memory in GLib, behind GLib's own
// locks).
// Nothing else is: our code, including what it does on behalf of Qt's
// callbacks, and the memory it touches, stays checked. The runtime finds the
// function in the program's dynamic symbols, hence its visibility.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
