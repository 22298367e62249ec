# Tests of the emulators: the script runner over scripts/*.test, the binding and base rules,
# the key table, the differential test against libvterm, and the fuzz target over received bytes.
if(TARGET qorm_emulator)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EMU_VTERM REQUIRED IMPORTED_TARGET vterm)

  qorm_add_test(NAME emu_script_test LABEL emulator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_script_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_host.cpp
    LIBS qorm_emulator)
  qorm_add_test(NAME emu_base_test LABEL emulator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_base_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_host.cpp
    LIBS qorm_emulator)
  qorm_add_test(NAME emu_keys_test LABEL emulator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_host.cpp
    LIBS qorm_emulator)
  qorm_add_test(NAME emu_vterm_diff_test LABEL emulator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_vterm_diff_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_host.cpp
    LIBS qorm_emulator PkgConfig::EMU_VTERM)
  qorm_add_fuzzer(NAME emu_fuzz_emulator LABEL emulator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/emu_fuzz_emulator.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_host.cpp
    LIBS qorm_emulator
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/emulator)
endif()
