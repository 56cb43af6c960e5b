# The hex and S-record loader, and the image operations against a plain map.
#   build-fuzz/tests/fuzz/fuzz_load_hex -max_total_time=600 tests/fuzz/corpus/load_hex
qor_add_fuzzer(fuzz_load_hex SOURCES LoadHexFuzz.cpp LIBS qorcom_image CORPUS load_hex)
qor_add_fuzzer(fuzz_image_ops SOURCES ImageOpsFuzz.cpp LIBS qorcom_image CORPUS load_hex)
# The record reader alone, against a reference reader; its stored inputs are
# its own seeds and the loader's corpus.
#   mkdir -p /tmp/corpus && build-fuzz/tests/fuzz/fuzz_record_reader -dict=tests/fuzz/load_hex.dict \
#     -max_total_time=600 /tmp/corpus tests/fuzz/corpus/record_reader tests/fuzz/corpus/load_hex
qor_add_fuzzer(fuzz_record_reader SOURCES RecordReaderFuzz.cpp LIBS qorcom_image CORPUS record_reader load_hex)
