# The runtime DLLs of mingw-w64's g++ that every program it builds (and Qt for Windows) loads:
# the C++ library, the unwinder and the threads of the posix flavour. Sets ZAVLO_MINGW_RUNTIME_DLLS.
set(ZAVLO_MINGW_RUNTIME_DLLS "")
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" ABSOLUTE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND ZAVLO_MINGW_RUNTIME_DLLS "${path}")
endforeach()
