# Embeds the settings window's BMP files in the player as byte arrays.
#
# Included from the root CMakeLists.txt, it sets PLAYER_EMBEDDED_SOURCES to
# one generated source per image, each regenerated when its BMP changes.
# Run as a script, it writes one such source:
#   cmake -DINPUT=file.bmp -DOUTPUT=file.cpp -DNAME=symbol -P embed.cmake
# The source defines `const uint8_t NAME[]` and `const uint32_t NAME_size`.

if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE "${INPUT}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "embed: ${INPUT} is empty")
  endif()
  file(READ "${INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # 16 bytes a line; each byte is 5 characters.
  string(REPEAT "....." 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${OUTPUT}"
"/* Generated from ${INPUT} by cmake/embed.cmake; do not edit. */
#include <stdint.h>

extern const uint8_t ${NAME}[] = {
    ${bytes}
};
extern const uint32_t ${NAME}_size = ${size};
")
  return()
endif()

set(PLAYER_EMBEDDED_SOURCES "")
foreach(name settings_background size_highlight aspect_highlight box_tick start_pressed)
  set(input ${CMAKE_SOURCE_DIR}/src/player/images/${name}.bmp)
  set(output ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${input} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding ${name}.bmp"
    VERBATIM)
  list(APPEND PLAYER_EMBEDDED_SOURCES ${output})
endforeach()
