# The libraries of the 32-bit Windows build, cross-built statically by
# tools/setup_windows.sh into VARNOLT_MINGW_PREFIX (see the toolchain file).
# Defines the same targets and variables as the Linux find modules.
set(prefix ${VARNOLT_MINGW_PREFIX})

add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)

add_library(GLEW::GLEW STATIC IMPORTED)
set_target_properties(GLEW::GLEW PROPERTIES
  IMPORTED_LOCATION ${prefix}/lib/libglew32.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
  INTERFACE_COMPILE_DEFINITIONS GLEW_STATIC
  INTERFACE_LINK_LIBRARIES OpenGL::GL)

# SDL without its main wrapper: the test programs have their own main.
set(SDL_INCLUDE_DIR ${prefix}/include/SDL)
set(SDL_LIBRARY ${prefix}/lib/libSDL.a user32 gdi32 winmm dxguid)
set(SDLMAIN_LIBRARY mingw32 ${prefix}/lib/libSDLmain.a)
foreach(file ${SDL_INCLUDE_DIR}/SDL.h ${prefix}/lib/libSDL.a ${prefix}/lib/libglew32.a)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run tools/setup_windows.sh first")
  endif()
endforeach()
