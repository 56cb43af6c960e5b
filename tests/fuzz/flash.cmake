# The boot loader's identify reply, and read-back data: the run-length and
# zlib decoders and the read job driven by any answers.
#   build-fuzz/tests/fuzz/fuzz_identify_reply -max_total_time=300 tests/fuzz/corpus/identify_reply
#   build-fuzz/tests/fuzz/fuzz_read_back -max_total_time=600 tests/fuzz/corpus/read_back
qor_add_fuzzer(fuzz_identify_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdentifyReplyFuzz.cpp LIBS qorcom_flash CORPUS identify_reply)
qor_add_fuzzer(fuzz_read_back SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadBackFuzz.cpp LIBS qorcom_flash CORPUS read_back)
# Any byte stream through the whole module in each frame mode while a job runs.
#   build-fuzz/tests/fuzz/fuzz_frame_stream -max_total_time=600 tests/fuzz/corpus/frame_stream
qor_add_fuzzer(fuzz_frame_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameStreamFuzz.cpp LIBS qorcom_flash CORPUS frame_stream)
# Any answers to any queue of jobs, straight into the job procedures (segment
# searches, marking valid, sector queries, clears, programming, checksums),
# and the segment header builder on any texts, lengths and times.
#   mkdir -p /tmp/corpus && build-fuzz/tests/fuzz/fuzz_job_answers -max_total_time=600 /tmp/corpus tests/fuzz/corpus/job_answers
qor_add_fuzzer(fuzz_job_answers SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobAnswersFuzz.cpp LIBS qorcom_flash CORPUS job_answers)
