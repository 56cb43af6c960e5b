# The configuration areas that "GVCF" and "GCFI" replies name, and the
# backup image builder on any file.
#   mkdir -p /tmp/corpus && build-fuzz/tests/fuzz/fuzz_config_area -max_total_time=600 /tmp/corpus tests/fuzz/corpus/config_area
#   mkdir -p /tmp/corpus && build-fuzz/tests/fuzz/fuzz_backup_image -max_len=40000 -max_total_time=600 /tmp/corpus tests/fuzz/corpus/backup_image
qor_add_fuzzer(fuzz_config_area SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigAreaFuzz.cpp LIBS qorcom_device CORPUS config_area)
qor_add_fuzzer(fuzz_backup_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupImageFuzz.cpp LIBS qorcom_device CORPUS backup_image)
