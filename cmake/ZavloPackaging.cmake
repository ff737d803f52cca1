# Installing the program (`cmake --install`) and packing it (CPack): a DEB on Linux, an NSIS
# installer on Windows. Only the program and what it needs at run time are installed; tests,
# benchmarks and the local service stay in the build tree.
include(GNUInstallDirs)

# Reverse-DNS name of the website: names the desktop entry, the AppStream component and the
# icon, as desktops expect them to match.
set(ZAVLO_APP_ID "com.zavlo_audio.Zavlo")
set(ZAVLO_PACKAGE_CONTACT "Zavlo Audio <support@zavlo-audio.com>" CACHE STRING
    "Maintainer of the packages")

# The icon files, made at build time from the one source picture.
set(icon_source "${PROJECT_SOURCE_DIR}/packaging/icon/zavlo.svg")
set(icon_dir "${CMAKE_BINARY_DIR}/icons")
set(ZAVLO_ICO "${icon_dir}/logo.ico")
if(CMAKE_CROSSCOMPILING)
  set(icon_maker "${ZAVLO_HOST_ICON_MAKER}")
  set(icon_maker_target "${ZAVLO_HOST_ICON_MAKER}")
else()
  set(icon_maker $<TARGET_FILE:zavlo_icon_maker>)
  set(icon_maker_target zavlo_icon_maker)
endif()
if(WIN32 AND NOT CMAKE_CROSSCOMPILING)
  # The Qt of the Qt installer is not on PATH; the maker needs its DLLs, which sit beside
  # Qt6Core.dll.
  set(icon_maker ${CMAKE_COMMAND} -E env
      --modify "PATH=path_list_prepend:$<TARGET_FILE_DIR:Qt6::Core>" ${icon_maker})
endif()
add_custom_command(
  OUTPUT "${ZAVLO_ICO}" "${icon_dir}/hicolor/256x256/apps/${ZAVLO_APP_ID}.png"
  COMMAND ${icon_maker} "${icon_source}" "${ZAVLO_ICO}" "${icon_dir}/hicolor" "${ZAVLO_APP_ID}"
  DEPENDS ${icon_maker_target} "${icon_source}"
  COMMENT "Making the icon files"
  VERBATIM)
add_custom_target(zavlo_icons ALL DEPENDS "${ZAVLO_ICO}")

if(WIN32)
  # The executable carries the icon too: Explorer, the taskbar and the installer's shortcuts show
  # it. logo.ico beside it gives Qt's windows theirs.
  set(rc "${CMAKE_BINARY_DIR}/generated/zavlo.rc")
  file(CONFIGURE OUTPUT "${rc}" CONTENT "IDI_ICON1 ICON \"${ZAVLO_ICO}\"\n")
  target_sources(zavlo PRIVATE "${rc}")
  set_source_files_properties("${rc}" TARGET_DIRECTORY zavlo PROPERTIES OBJECT_DEPENDS "${ZAVLO_ICO}")
  add_dependencies(zavlo zavlo_icons)

  # One folder that runs on a machine without Qt or the build's libraries: the program and its
  # icon, the DLLs it links (Qt, PortAudio, speexdsp where it is one), Qt's plugins and the C++
  # runtime.
  install(TARGETS zavlo RUNTIME DESTINATION .)
  install(FILES "${ZAVLO_ICO}" DESTINATION .)
  install(FILES $<TARGET_RUNTIME_DLLS:zavlo> DESTINATION .)
  if(MSVC)
    # Qt's deploy step (windeployqt) and the Visual C++ runtime.
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
      qt_generate_deploy_app_script(TARGET zavlo OUTPUT_SCRIPT deploy_script
                                    NO_TRANSLATIONS NO_COMPILER_RUNTIME)
    else()
      qt_generate_deploy_app_script(TARGET zavlo FILENAME_VARIABLE deploy_script
                                    NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT "${deploy_script}")
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
  else()
    # mingw: Qt's deploy tool is a Windows program, so the plugins the program loads and the
    # compiler's runtime DLLs are named here.
    include(cmake/ZavloMingwRuntime.cmake)
    install(FILES ${ZAVLO_MINGW_RUNTIME_DLLS} DESTINATION .)
    foreach(plugin IN ITEMS Qt6::QWindowsIntegrationPlugin=platforms
                            Qt6::QWindowsVistaStylePlugin=styles
                            Qt6::QICOPlugin=imageformats Qt6::QGifPlugin=imageformats
                            Qt6::QJpegPlugin=imageformats
                            Qt6::QSchannelBackendPlugin=tls Qt6::QTlsBackendCertOnlyPlugin=tls)
      string(REPLACE "=" ";" plugin "${plugin}")
      list(GET plugin 0 plugin_target)
      list(GET plugin 1 plugin_folder)
      install(FILES $<TARGET_FILE:${plugin_target}> DESTINATION ${plugin_folder})
    endforeach()
    # The DLLs come with their debug sections (libstdc++ alone is 23 MB); a stripping install,
    # as CPack's, drops them as it strips the program.
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \${dlls} COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
else()
  install(TARGETS zavlo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(DIRECTORY "${icon_dir}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
  install(FILES "${icon_source}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          RENAME "${ZAVLO_APP_ID}.svg")
  configure_file(packaging/linux/zavlo.desktop.in "${CMAKE_BINARY_DIR}/packaging/${ZAVLO_APP_ID}.desktop" @ONLY)
  configure_file(packaging/linux/zavlo.metainfo.xml.in
                 "${CMAKE_BINARY_DIR}/packaging/${ZAVLO_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${ZAVLO_APP_ID}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${ZAVLO_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

set(CPACK_PACKAGE_NAME "zavlo")
set(CPACK_PACKAGE_VENDOR "Zavlo Audio")
set(CPACK_PACKAGE_CONTACT "${ZAVLO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Microphone voice processing for e-commerce live-stream hosts")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${ZAVLO_WEBSITE_ADDRESS}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Zavlo")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_DISPLAY_NAME "Zavlo")
  set(CPACK_NSIS_PACKAGE_NAME "Zavlo")
  set(CPACK_NSIS_MUI_ICON "${ZAVLO_ICO}")
  set(CPACK_NSIS_MUI_UNIICON "${ZAVLO_ICO}")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "zavlo.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # A 64-bit program: Program Files, not Program Files (x86). The installer and uninstaller are
  # 64-bit programs too (NSIS's amd64 stubs), so they also run where no 32-bit layer is.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # Shown with the entry under the installed programs, which the installer writes.
  set(CPACK_NSIS_URL_INFO_ABOUT "https://${ZAVLO_WEBSITE_ADDRESS}")
  # Start-menu and desktop shortcuts "Zavlo" to zavlo.exe. CPack's own desktop link depends on an
  # options page that a silent install (/S) never shows, so the installer makes it itself.
  set(CPACK_PACKAGE_EXECUTABLES "zavlo;Zavlo")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")  # zavlo.exe sits at the top, not in bin/
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "CreateShortCut '$DESKTOP\\Zavlo.lnk' '$INSTDIR\\zavlo.exe'")
  # A portable install keeps its preferences beside zavlo.exe; they go with the program, so the
  # folder can go too.
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Delete '$DESKTOP\\Zavlo.lnk'\nDelete '$INSTDIR\\config.json'")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
  # The libraries it links, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What it needs that no link shows: its whole interface is Chinese text.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
  # The emoji of its captions and device rows.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
endif()
include(CPack)
