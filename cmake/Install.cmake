# cmake --install BUILD --prefix PREFIX (make install PREFIX=...):
#   PREFIX/lib/orv/    the programs, the stand-in layer's libraries and the
#                      deliverables under their Windows names, side by side as
#                      in the build's bin folder: orv install copies the
#                      deliverables from orv's own folder
#   PREFIX/bin/        orv, printer-sim and make-drawing, linked into lib/orv
#   PREFIX/share/man/man1/orv.1, PREFIX/share/bash-completion/completions/orv
include(GNUInstallDirs)
set(ORV_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/orv)

set(ORV_INSTALL_PROGRAMS orv printer-sim make-drawing cadplot orv-cups-filter orv-cups-backend)
set(ORV_INSTALL_LIBRARIES platform_base platform_files platform_registry platform_modules platform_spooler
    platform_properties platform_print platform_engine platform_net platform_ui platform_cadhost)
set(ORV_INSTALL_DELIVERABLES plotkm plotui plotres plotum pjlmon sockmon sockmeng cadplot7 hdicopy cadmsg)
foreach(target IN LISTS ORV_INSTALL_PROGRAMS ORV_INSTALL_LIBRARIES ORV_INSTALL_DELIVERABLES)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${ORV_INSTALL_DIR} LIBRARY DESTINATION ${ORV_INSTALL_DIR})
  endif()
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/bin/Drv_ORVG.hlp ${CMAKE_BINARY_DIR}/bin/Drv_ORVG.cnt DESTINATION ${ORV_INSTALL_DIR})

foreach(program orv printer-sim make-drawing)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"../${ORV_INSTALL_DIR}/${program}\" \"\${dir}/${program}\" SYMBOLIC)
    message(STATUS \"Installing: \${dir}/${program} -> ../${ORV_INSTALL_DIR}/${program}\")")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/docs/orv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/orv.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME orv)
