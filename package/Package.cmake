# The Debian package (cpack -G DEB): the program and the shop's scripts in /usr/lib/vandrel,
# where data/ and diy.txt are links into /var/lib/vandrel, the shop's data, which the
# package's postinst makes once as a folder of the group vandrel and never replaces.
set(VANDREL_LIB lib/vandrel)
set(VANDREL_DATA /var/lib/vandrel)

install(TARGETS vandrel RUNTIME DESTINATION ${VANDREL_LIB})
install(PROGRAMS ${VANDREL_SHOP_SCRIPTS} DESTINATION ${VANDREL_LIB})
foreach(tool ${VANDREL_SHOP_TOOLS})
    install(TARGETS ${tool} RUNTIME DESTINATION ${VANDREL_LIB})
endforeach()
set(links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${links})
file(CREATE_LINK ${VANDREL_DATA} ${links}/data SYMBOLIC)
file(CREATE_LINK ${VANDREL_DATA}/diy.txt ${links}/diy.txt SYMBOLIC)
install(FILES ${links}/data ${links}/diy.txt DESTINATION ${VANDREL_LIB})
install(PROGRAMS package/vandrel DESTINATION bin)

# the demo database and the server's schema, from which postinst fills a new data folder
install(FILES $<TARGET_FILE_DIR:vandrel>/data/shujuku.db data/pg_schema.sql data/pg_demo.sql
        DESTINATION share/vandrel)
set(VANDREL_EXEC vandrel)
set(VANDREL_ICON vandrel)
configure_file(data/vandrel.desktop.in ${CMAKE_BINARY_DIR}/package-files/vandrel.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package-files/vandrel.desktop DESTINATION share/applications)
install(FILES data/vandrel.svg DESTINATION share/icons/hicolor/scalable/apps)

# Debian's documentation files: the copyright, a changelog and a manual page, compressed as Debian does
find_program(GZIP gzip REQUIRED)
foreach(f changelog:share/doc/vandrel/changelog.gz vandrel.1:share/man/man1/vandrel.1.gz)
    string(REPLACE ":" ";" pair ${f})
    list(GET pair 0 source)
    list(GET pair 1 target)
    get_filename_component(name ${target} NAME)
    get_filename_component(dest ${target} DIRECTORY)
    execute_process(COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/package/${source}
                    OUTPUT_FILE ${CMAKE_BINARY_DIR}/package-files/${name} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${CMAKE_BINARY_DIR}/package-files/${name} DESTINATION ${dest})
endforeach()
install(FILES package/copyright DESTINATION share/doc/vandrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vandrel developers <vandrel@vandrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "counter program of a small computer shop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vandrel keeps the shop's hardware and software stock, puts PCs
together from stock as priced quotations that can be printed, saved or sold,
books stock-in and sales, sets prices, shows the stock and the sales record,
and keeps a customer address book. All its texts are Chinese.

The shop's data lives in /var/lib/vandrel, for every account of the group
vandrel.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# the libraries the program links, as dpkg-shlibdeps finds them in the binary; beside them
# what it loads or runs: Qt's SQL drivers, Qt's Chinese texts, a Chinese font, sqlite3 for
# the restore script, adduser for the group
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n, fonts-noto-cjk, sqlite3, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/package/postinst ${CMAKE_SOURCE_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
