# vandrel_add_shop_user_test(<program> <case>...) runs the named cases of a test program
# once more, as test "<folder>/<program>:shop-user", through support/as-shop-user.sh: as the
# shop's unprivileged user when ctest runs as root (CI), else as the current user. The cases
# begin with REQUIRE_FILE_MODES() (support/ShopUser.h), so in the plain run as root they skip.
# vandrel_add_second_user_test(<program> <case>...) does the same as "<program>:second-user",
# as a second unprivileged user who is also a member of the shop user's group.
function(vandrel_shop_user_test kind option program)
    get_target_property(sources ${program} SOURCES)
    list(GET sources 0 first)
    get_filename_component(dir ${first} DIRECTORY)
    get_filename_component(folder ${dir} NAME)
    add_test(NAME ${folder}/${program}:${kind}
             COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/as-shop-user.sh ${option} ${CMAKE_SOURCE_DIR}
                     $<TARGET_FILE:${program}> ${ARGN})
    set_tests_properties(${folder}/${program}:${kind} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
        TIMEOUT 300)
endfunction()
function(vandrel_add_shop_user_test program)
    vandrel_shop_user_test(shop-user "" ${program} ${ARGN})
endfunction()
function(vandrel_add_second_user_test program)
    vandrel_shop_user_test(second-user --second ${program} ${ARGN})
endfunction()
