# Writes a C++ file that holds the built page Brotli-compressed.
# Usage: cmake -DDIST_DIR=<built page> -DOUTPUT=<file.cpp> -DBROTLI=<brotli program> -P embed_page.cmake
set(files /index.html /assets/index-DaRrnVap.js /assets/index-BfID8znb.css)

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
set(arrays "")
set(entries "")
set(n 0)
foreach(path ${files})
  get_filename_component(extension "${path}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(mime "text/html")
  elseif(extension STREQUAL ".js")
    set(mime "text/javascript")
  else()
    set(mime "text/css")
  endif()
  set(source "${DIST_DIR}${path}")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The built page has no ${path} (looked for ${source})")
  endif()
  file(SIZE "${source}" size)
  set(compressed "${OUTPUT}.${n}.br")
  execute_process(COMMAND "${BROTLI}" --quality=11 --force --no-copy-stat --output=${compressed} "${source}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${source}")
  endif()
  file(READ "${compressed}" hex HEX)
  file(REMOVE "${compressed}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${n}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${path}\", \"${mime}; charset=utf-8\", kAsset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from the built page; do not edit.
#include \"shell/page_assets.h\"

namespace korvanta::shell {

namespace {
${arrays}
const EmbeddedAsset kAssets[] = {
${entries}};
}  // namespace

std::span<const EmbeddedAsset> embedded_page() { return kAssets; }

}  // namespace korvanta::shell
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
