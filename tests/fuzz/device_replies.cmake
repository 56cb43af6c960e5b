# The device session against any reply a remote may send: queries, learnt IR
# codes, lines and waited-for texts.
#   build-fuzz/tests/fuzz/fuzz_device_replies -max_total_time=600 tests/fuzz/corpus/device_replies
qor_add_fuzzer(fuzz_device_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceRepliesFuzz.cpp LIBS qorcom_device CORPUS device_replies)
