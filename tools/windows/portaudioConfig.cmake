# The CMake package of PortAudio as tools/windows/build_deps.sh lays it out: the DLL in bin/, its
# import library in lib/, the headers in include/. PortAudio 19.6.0's own build installs none.
get_filename_component(_portaudio_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET portaudio)
  add_library(portaudio SHARED IMPORTED)
  set_target_properties(portaudio PROPERTIES
    IMPORTED_LOCATION "${_portaudio_prefix}/bin/libportaudio.dll"
    IMPORTED_IMPLIB "${_portaudio_prefix}/lib/libportaudio.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_portaudio_prefix}/include")
endif()
unset(_portaudio_prefix)
