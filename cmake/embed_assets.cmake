# Joins the dashboard page from its three files and writes it as one C++ source with its exact
# bytes: the page template's two marker comments are replaced by the theme blocks.
# Run as: cmake -DOUT=<file> -DSRC_DIR=<web dir> -P embed_assets.cmake
set(markers
  "<!-- theme-preload -->" theme_preload.html
  "<!-- theme-bridge -->" theme_bridge.html)

file(READ ${SRC_DIR}/page.html page)
list(LENGTH markers n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET markers ${i} marker)
  list(GET markers ${j} file)
  # Each marker stands exactly once, so a marker lost or doubled in an edit stops the build.
  string(FIND "${page}" "${marker}" first)
  string(FIND "${page}" "${marker}" final REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL final)
    message(FATAL_ERROR "web/page.html must hold the marker ${marker} exactly once")
  endif()
  file(READ ${SRC_DIR}/${file} block)
  string(REPLACE "${marker}" "${block}" page "${page}")
endforeach()

# The joined page goes through a file so that its bytes can be read back as hexadecimal.
file(WRITE ${OUT}.page "${page}")
file(READ ${OUT}.page hex HEX)
file(REMOVE ${OUT}.page)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp
  "// Generated from web/ at build time; edit the files there.\n"
  "#include \"web/page_assets.h\"\n\n"
  "static constexpr char dashboard_page_bytes[] = {\n${bytes}'\\0'};\n"
  "const std::string_view dashboard_page{dashboard_page_bytes, ${size}};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
