# The libraries of the Windows builds, cross-built statically by
# tools/setup_windows.sh into VARNOLT_MINGW_PREFIX (see
# cmake/toolchain-mingw.cmake). Defines the same targets and variables as the
# Linux find modules.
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

# Every library from the one prefix: one taken from elsewhere (another
# prefix, the other architecture's) links or runs wrongly much later.
function(windows_check_prefix)
  foreach(module ${ARGN})
    foreach(dir ${${module}_INCLUDE_DIRS} ${${module}_LIBRARY_DIRS})
      string(FIND "${dir}" "${VARNOLT_MINGW_PREFIX}/" at)
      if(NOT at EQUAL 0)
        message(FATAL_ERROR "${module} was found in ${dir}, outside ${VARNOLT_MINGW_PREFIX}")
      endif()
    endforeach()
  endforeach()
endfunction()
