qorm_add_test(NAME parser_test LABEL emulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_test.cpp
  LIBS qorm_emulator)

# Cross-check against libvterm's tokeniser (libvterm-dev, installed by scripts/setup).
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::QORM_PARSER_VTERM)
  pkg_check_modules(QORM_PARSER_VTERM REQUIRED IMPORTED_TARGET vterm)
endif()
qorm_add_test(NAME parser_vterm_test LABEL emulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_vterm_test.cpp
  LIBS qorm_emulator PkgConfig::QORM_PARSER_VTERM)

qorm_add_fuzzer(NAME parser_fuzz LABEL emulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz.cpp
  LIBS qorm_emulator
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/parser)
