qorm_add_test(NAME maps_test LABEL emulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maps_keymap_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/maps_charset_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/maps_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/maps_shipped_test.cpp
  LIBS qorm_emulator)
# Map images and text lines from arbitrary bytes.
qorm_add_fuzzer(NAME maps_fuzz LABEL emulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maps_fuzz.cpp
  LIBS qorm_emulator
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/maps)
