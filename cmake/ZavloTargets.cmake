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
# never reach a test (nor a test's the developer).
function(zavlo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  zavlo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config-home;ZAVLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENVIRONMENT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
