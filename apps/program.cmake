# yv_add_program(<name> RUN <run library> CLI <sources> DIALOG <sources>)
#
# One program: the command line (library yv_<name>_cli), the executable
# <name> from main.cpp, and with Qt the main dialog and application object
# (library yv_<name>_dialog), the desktop entry <name>.desktop and icon 128.
# Without Qt the program is the command line alone.
function(yv_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN" "CLI;DIALOG")

  # The command line, a library of its own so the tests can reach it.
  add_library(yv_${name}_cli ${arg_CLI})
  target_include_directories(yv_${name}_cli PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(yv_${name}_cli PUBLIC ${arg_RUN} yv_programmain yv_apps_common PRIVATE CLI11::CLI11)

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE yv_${name}_cli)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  if(YV_BUILD_QT)
    add_library(yv_${name}_dialog ${arg_DIALOG})
    set_target_properties(yv_${name}_dialog PROPERTIES AUTOMOC ON)
    target_include_directories(yv_${name}_dialog PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(yv_${name}_dialog PUBLIC yv_shell_qt ${arg_RUN} yv_apps_common)

    target_link_libraries(${name} PRIVATE yv_${name}_dialog)
    target_compile_definitions(${name} PRIVATE YV_WITH_QT=1)

    install(FILES ${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size 48 32 16)
      install(FILES ${YV_ICON_DIR}/icon128-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME ${name}.png)
    endforeach()
  endif()
endfunction()
