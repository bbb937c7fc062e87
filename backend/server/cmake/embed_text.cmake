# Writes a C++ header that holds a text file as one raw string literal, so the
# backend reads data shared with the web apps as they have it, with no copy to
# keep in step. Run as: cmake -DINPUT=… -DOUTPUT=… -DNAME=… -P embed_text.cmake
file(READ "${INPUT}" text)
if(text MATCHES "\\)embedded\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
set(header "// Generated from ${INPUT} at build time; edit that file instead.\n#pragma once\n\nnamespace qb::generated {\ninline constexpr char ${NAME}[] = R\"embedded(${text})embedded\";\n}\n")
# Rewritten only when it changes, so that an unchanged header rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
