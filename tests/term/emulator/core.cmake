# Tests of the emulator core: cell array, buffer, byte queue, line sizes, links, change list.
if(NOT TARGET qorm_emulator)
  return()
endif()
qorm_add_test(NAME emulator_core_test LABEL emulator
  SOURCES core_array_test.cpp core_buffer_test.cpp core_queue_test.cpp core_links_test.cpp
  LIBS qorm_emulator)
# Random operations with extreme arguments on buffers of random size; invariants checked.
qorm_add_test(NAME emulator_core_property_test LABEL emulator
  SOURCES core_property_test.cpp
  LIBS qorm_emulator)
# The same operation script driven by fuzz input.
qorm_add_fuzzer(NAME emulator_core_fuzz LABEL emulator
  SOURCES core_buffer_fuzz.cpp
  LIBS qorm_emulator
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/emulator_core_fuzz)
