# vandrel_add_shop_user_test(<program> <case>...) runs the named cases of a test program
# once more, as test "<folder>/<program>:shop-user", through support/as-shop-user.sh: as the
# shop's unprivileged user when ctest runs as root (CI), else as the current user. The cases
# begin with REQUIRE_FILE_MODES() (support/ShopUser.h), so in the plain run as root they skip.
function(vandrel_add_shop_user_test program)
    get_target_property(sources ${program} SOURCES)
    list(GET sources 0 first)
    get_filename_component(dir ${first} DIRECTORY)
    get_filename_component(folder ${dir} NAME)
    add_test(NAME ${folder}/${program}:shop-user
             COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/as-shop-user.sh ${CMAKE_SOURCE_DIR}
                     $<TARGET_FILE:${program}> ${ARGN})
    set_tests_properties(${folder}/${program}:shop-user PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
        TIMEOUT 300)
endfunction()
