# Writes the bytes of IN as a C++ array named NAME into OUT (cmake -P script). With -DSHA256=1
# also NAMESha256, the SHA-256 of the bytes as 64 hex digits.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
set(digest "")
if(SHA256)
  file(SHA256 "${IN}" sum)
  set(digest "extern const char ${NAME}Sha256[] = \"${sum}\";\n")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include <stddef.h>\n"
  "extern const unsigned char ${NAME}[] = {\n${body}\n};\n"
  "extern const size_t ${NAME}Size = ${size};\n${digest}")
