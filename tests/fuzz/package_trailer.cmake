# The update package's trailer: table reading, selection and extraction.
#   build-fuzz/tests/fuzz/package_trailer_fuzz tests/fuzz/corpus/package_trailer
qor_add_fuzzer(package_trailer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageTrailerFuzz.cpp LIBS flashkeel_core)
