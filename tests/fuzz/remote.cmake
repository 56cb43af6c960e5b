# The simulated remote: profile reader, command interpreter, HID format report.
#   build-fuzz/tests/fuzz/fuzz_remote -max_total_time=300 tests/fuzz/corpus/remote
qor_add_fuzzer(fuzz_remote SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteFuzz.cpp LIBS qorsim_core CORPUS remote)
