# The web build's libraries come from tools/web/build-deps.sh as static installs, which
# name their targets SDL2_image::SDL2_image-static and so on; the game links the plain
# names, as on the desktop.
foreach(library SDL2_image SDL2_ttf)
  if(NOT TARGET ${library}::${library} AND TARGET ${library}::${library}-static)
    add_library(${library}::${library} INTERFACE IMPORTED)
    set_target_properties(${library}::${library} PROPERTIES INTERFACE_LINK_LIBRARIES ${library}::${library}-static)
  endif()
endforeach()

# The game reports broken data by throwing; WebAssembly's own exceptions cost far less
# code and time than emscripten's JavaScript ones. Link-time optimisation across the
# game's libraries takes another 2 % off the download.
add_compile_options(-fwasm-exceptions -flto -fno-rtti)
add_link_options(-fwasm-exceptions -flto)
