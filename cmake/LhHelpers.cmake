# lh_add_gtest(<name> SOURCES <files...> LIBS <targets...> LABELS <labels...> [TIMEOUT <s>] [ENV <VAR=value...>])
# One GoogleTest executable per area, registered with CTest under its labels.
find_package(GTest REQUIRED)

function(lh_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # shared test helpers: #include "support/TestFiles.h"
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The sanitizer builds run several times slower and raise this; the tests read the factor from their
  # environment and grow their own waits with it (tests/support/TestTimeout.h).
  if(LH_TEST_TIMEOUT_FACTOR)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${LH_TEST_TIMEOUT_FACTOR}")
    list(APPEND T_ENV "LH_TEST_TIMEOUT_FACTOR=${LH_TEST_TIMEOUT_FACTOR}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# lh_embed_files(<target> <namespace> <files...>)
# Compiles files into <target> as bytes. The generated code defines
#   std::string_view lh::embedded::<namespace>::Find(std::string_view baseName);
# returning the file's content, or an empty view when no file of that name was embedded.
# Declare that function in the consumer's own header.
function(lh_embed_files target ns)
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${ns}_embedded.cpp)
  set(args "")
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND args ${abs})
  endforeach()
  string(REPLACE ";" "|" args_joined "${args}")
  add_custom_command(OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DNS=${ns} "-DFILES=${args_joined}" -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${args} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
endfunction()
