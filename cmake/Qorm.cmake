# qorm_add_test(NAME <target> LABEL <area> SOURCES <files...> [LIBS <libs...>] [QT] [DESKTOP])
# One GoogleTest executable whose tests carry the area's ctest label. QT: the test needs
# a QApplication (the offscreen platform unless QT_QPA_PLATFORM says otherwise). DESKTOP: the
# whole executable is one ctest test, run on a desktop of its own (scripts/desktop-run: Xvfb,
# openbox, the xcb platform), labelled `desktop` too, skipped where no desktop can be started.
# QORM_BIN_DIR and QORM_SOURCE_DIR are defined for the test's sources.
function(qorm_add_test)
  cmake_parse_arguments(T "QT;DESKTOP" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE qorm_qt_test_main Qt6::Test)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Tests find the built programs and the source tree through these two definitions.
  target_compile_definitions(${T_NAME} PRIVATE
    QORM_BIN_DIR="${CMAKE_BINARY_DIR}/bin" QORM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_DESKTOP)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-run $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL};desktop" TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
    return()
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
endfunction()

# qorm_add_fuzzer(NAME <target> LABEL <area> SOURCES <files...> [LIBS <libs...>] CORPUS <dir>)
# A fuzz target defines LLVMFuzzerTestOneInput. With QORM_FUZZ (clang) it is a libFuzzer binary;
# otherwise a small driver feeds it each file. Either way one ctest test replays the corpus.
function(qorm_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(QORM_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${F_NAME}.corpus COMMAND ${F_NAME} -runs=0 ${F_CORPUS})
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    add_test(NAME ${F_NAME}.corpus COMMAND ${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(${F_NAME}.corpus PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 300)
endfunction()

# qorm_add_subfolders(): adds every sub-folder of the current folder that has a CMakeLists.txt.
function(qorm_add_subfolders)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d IN LISTS subdirs)
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
