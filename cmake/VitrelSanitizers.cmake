# Builds that look for memory and undefined-behaviour faults, each meant for a
# build folder of its own (./test.sh --sanitize, scripts/fuzz.sh).
option(VITREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VITREL_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

if(VITREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VITREL_FUZZ needs clang: configure a fresh build folder with CC=clang CXX=clang++")
  endif()
  # Coverage instrumentation everywhere, the fuzzer's main only in the fuzz targets.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VITREL_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined" (clang does not): added so
  # that a replayed fuzz input trips the same checks in both builds.
  set(checks address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(APPEND checks ",float-cast-overflow")
  endif()
  # -O1 -g1 override the build type's level: what AddressSanitizer recommends,
  # a much shorter build than -O2, and reports still name file and line.
  add_compile_options(-fsanitize=${checks} -fno-sanitize-recover=undefined,float-cast-overflow
                      -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=${checks})
endif()
