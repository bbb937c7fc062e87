# AddressSanitizer and UndefinedBehaviorSanitizer for every target of this
# build, and libFuzzer's coverage hooks when the fuzz targets are built too.
# Set before any target is defined: libraries and tests must agree.
option(QUILLORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUILLORA_FUZZ "Build the libFuzzer targets in fuzz/ (clang; implies QUILLORA_SANITIZE)" OFF)

if(QUILLORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUILLORA_FUZZ needs clang (libFuzzer): configure with the `sanitize` preset")
endif()
if(QUILLORA_SANITIZE OR QUILLORA_FUZZ)
  # Any finding stops the program: a report that scrolls past is not a failure.
  set(QUILLORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QUILLORA_SANITIZER_FLAGS})
  add_link_options(${QUILLORA_SANITIZER_FLAGS})
endif()
if(QUILLORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
