# Writes a C++ header that holds the catalogues of one area as raw string literals, keyed by
# language, so the native programs speak the languages the web apps do with no copy to keep
# in step. -DENGLISH=OFF leaves English out, for a program whose English texts are its own.
# Run as: cmake -DDIR=… -DOUTPUT=… -DNAME=… [-DNAMESPACE=…] [-DENGLISH=OFF] -P embed_catalogues.cmake
if(NOT NAMESPACE)
  set(NAMESPACE qb::generated)
endif()
file(GLOB files "${DIR}/*.json")
list(SORT files)
set(entries "")
foreach(file IN LISTS files)
  get_filename_component(tag "${file}" NAME_WE)
  if(tag STREQUAL "en" AND ENGLISH STREQUAL "OFF")
    continue()
  endif()
  file(READ "${file}" text)
  if(text MATCHES "\\)embedded\"")
    message(FATAL_ERROR "${file} holds the raw string's closing delimiter")
  endif()
  string(APPEND entries "    {\"${tag}\", R\"embedded(${text})embedded\"},\n")
endforeach()
set(header "// Generated from ${DIR} at build time; edit those files instead.\n#pragma once\n\n#include <utility>\n\nnamespace ${NAMESPACE} {\ninline constexpr std::pair<const char*, const char*> ${NAME}[] = {\n${entries}};\n}\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${header}")
