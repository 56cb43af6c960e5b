# The hex and S-record loader, and the image operations against a plain map.
#   build-fuzz/tests/fuzz/fuzz_load_hex -max_total_time=600 tests/fuzz/corpus/load_hex
qor_add_fuzzer(fuzz_load_hex SOURCES LoadHexFuzz.cpp LIBS qorcom_image CORPUS load_hex)
qor_add_fuzzer(fuzz_image_ops SOURCES ImageOpsFuzz.cpp LIBS qorcom_image CORPUS load_hex)
