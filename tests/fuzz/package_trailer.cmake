# The update package's trailer: table reading, selection and extraction.
#   mkdir -p /tmp/corpus && build-fuzz/tests/fuzz/package_trailer_fuzz /tmp/corpus tests/fuzz/corpus/package_trailer
# (new inputs go to the first folder, so the seeds here stay as they are)
qor_add_fuzzer(package_trailer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageTrailerFuzz.cpp LIBS flashkeel_package CORPUS package_trailer)
