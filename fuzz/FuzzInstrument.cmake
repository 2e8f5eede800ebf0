# In a fuzz build the core libraries are compiled with coverage and address checks too, so the fuzzer sees the
# parsers' branches and catches their memory errors. Every program that links them then links the address
# sanitizer runtime. Applied once, from fuzz/CMakeLists.txt.
include_guard(GLOBAL)
foreach(lib lh_platform lh_paths lh_log lh_context lh_config lh_push lh_eventqueue lh_httpclient lh_http lh_catalog lh_keyring lh_dui lh_chathtml)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address)
    target_link_options(${lib} INTERFACE -fsanitize=address)
  endif()
endforeach()

# lh_add_fuzzer(<parser> <source> LIBS <targets...>): the libFuzzer program fuzz_<parser>.
function(lh_add_fuzzer parser source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${parser} ${source})
  target_compile_options(fuzz_${parser} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_${parser} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(fuzz_${parser} PRIVATE ${F_LIBS})
endfunction()
