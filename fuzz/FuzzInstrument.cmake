# In a fuzz build the core libraries are compiled with coverage and address checks too, so the fuzzer sees the
# parsers' branches and catches their memory errors. Every program that links them then links the address
# sanitizer runtime. Included by each fuzz target; applied once.
include_guard(GLOBAL)
foreach(lib lh_platform lh_paths lh_log lh_context lh_config)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address)
    target_link_options(${lib} INTERFACE -fsanitize=address)
  endif()
endforeach()
