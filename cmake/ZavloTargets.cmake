# Common settings for the project's own targets: warnings are errors here, sanitizers on request.
set(ZAVLO_SANITIZER_FLAGS "")
if(ZAVLO_SANITIZE)
  set(ZAVLO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZAVLO_TSAN)
  set(ZAVLO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(ZAVLO_SANITIZER_FLAGS)
  add_compile_options(${ZAVLO_SANITIZER_FLAGS})
  add_link_options(${ZAVLO_SANITIZER_FLAGS})
endif()

function(zavlo_target_defaults target)
  if(MSVC)
    # The sources hold Chinese, Uyghur and emoji literals in UTF-8.
    target_compile_options(${target} PRIVATE /utf-8 /permissive- /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror)
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
endfunction()

# zavlo_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s])
# Qt Test executables run on the offscreen platform unless a test says otherwise. Their per-user
# configuration place is one in the build tree, so that a developer's own remembered devices
# never reach a test (nor a test's the developer); their per-user cache folder is a fresh one for
# each test process (tests/support/fresh_cache_home.cpp).
function(zavlo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/fresh_cache_home.cpp")
  zavlo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Shared test helpers are included as "support/...".
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Qt Test's plain log goes to the debugger channel when no console is attached, as none is
    # under Wine; its TAP log goes to standard output whatever.
    add_test(NAME ${name} COMMAND ${name} -o -,tap)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config-home;ZAVLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ZAVLO_TEST_PLATFORM_ENVIRONMENT};${T_ENVIRONMENT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if("sanitize" IN_LIST T_LABELS)
    add_dependencies(sanitize_tests ${name})
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# A cross build for Windows runs its tests under Wine (CMAKE_CROSSCOMPILING_EMULATOR): one Wine
# prefix in the build tree, and the folders of the DLLs the tests load, since nothing is laid
# beside them there.
set(ZAVLO_TEST_PLATFORM_ENVIRONMENT "")
if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(cmake/ZavloMingwRuntime.cmake)
  set(dll_dirs "$<TARGET_FILE_DIR:Qt6::Core>" "$<TARGET_FILE_DIR:portaudio>")
  foreach(dll IN LISTS ZAVLO_MINGW_RUNTIME_DLLS)
    get_filename_component(dir "${dll}" DIRECTORY)
    list(APPEND dll_dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES dll_dirs)
  list(JOIN dll_dirs ":" dll_dirs)
  set(ZAVLO_TEST_PLATFORM_ENVIRONMENT
      "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;ZAVLO_WINE_DLL_DIRS=${dll_dirs}")
endif()
