# Writes a C++ header that holds a text file as one raw string literal, so the
# backend reads data shared with the web apps as they have it, with no copy to
# keep in step. Run as: cmake -DINPUT=… -DOUTPUT=… -DNAME=… -P embed_text.cmake
file(READ "${INPUT}" text)
if(text MATCHES "\\)embedded\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
set(header "// Generated from ${INPUT} at build time; edit that file instead.\n#pragma once\n\nnamespace qb::generated {\ninline constexpr char ${NAME}[] = R\"embedded(${text})embedded\";\n}\n")
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${header}")
