# One probe per boundary between the layers, each preprocessed with the include
# directories of the layer below it: it includes headers of its own layer (found), asks
# for every header of the layers above it (none may be found; the store and the tool
# find no Qt Widgets header either), and ends with one header of the layer just above,
# which must fail as not found. The store's test programs load no Widgets, and no file
# above the store may hold SQL. Run by CTest
# (build/layers); the arguments come from tests/CMakeLists.txt.
set(headers_store store/Outcome.h store/Operations.h)
set(headers_widgets widgets/Messages.h widgets/PickList.h)
set(headers_windows assembly/frmdiy.h hardware_stock/frmjh.h software_stock/frmjhrj.h records/frmkhxx.h)
set(headers_shell shell/MDIfrm.h)
set(headers_tools shop/Shop.h store/Operations.h)

file(MAKE_DIRECTORY ${OUT})
# probe(<name> <layer whose includes it uses> <own headers> <headers above>): with no
# headers above, the probe must simply be found whole.
function(probe name layer own above)
    string(REPLACE "|" ";" dirs "${INCLUDES_${layer}}")
    set(flags)
    foreach(d ${dirs})
        list(APPEND flags -I${d})
    endforeach()
    set(text "")
    foreach(h ${own})
        string(APPEND text "#include \"${h}\"\n")
    endforeach()
    set(last "")
    if(above)
        list(POP_BACK above last)
        foreach(h ${above})
            if(h MATCHES "^<")
                string(APPEND text "#if __has_include(${h})\n#error \"${layer} can include ${h}\"\n#endif\n")
            else()
                string(APPEND text "#if __has_include(\"${h}\")\n#error \"${layer} can include ${h}\"\n#endif\n")
            endif()
        endforeach()
        string(APPEND text "#include \"${last}\"\n")
    endif()
    file(WRITE ${OUT}/probe_${name}.cpp "${text}")
    execute_process(COMMAND ${CXX} -std=c++17 -E -o /dev/null ${flags} ${OUT}/probe_${name}.cpp
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    if(NOT last)
        if(NOT rc EQUAL 0)
            message(SEND_ERROR "${name}: ${layer} cannot include its own headers:\n${err}")
        else()
            message(STATUS "${name}: ${layer} includes ${own}")
        endif()
    elseif(rc EQUAL 0 OR err MATCHES "#error" OR NOT err MATCHES "${last}: No such file or directory")
        message(SEND_ERROR "${name}: ${layer} can include what is above it, or not its own headers (exit ${rc})\n${err}")
    else()
        message(STATUS "${name}: ${layer} includes ${own}, nothing above it")
    endif()
endfunction()

probe(store-widgets store "${headers_store}"
      "<QWidget>;${headers_shell};${headers_windows};${headers_widgets}")
probe(widgets-windows widgets "${headers_store};${headers_widgets}" "${headers_shell};${headers_windows}")
probe(windows-shell windows "${headers_store};${headers_widgets};${headers_windows}" "${headers_shell}")
probe(shell shell "${headers_store};${headers_widgets};${headers_windows};${headers_shell}" "")
# the tool beside the program stands on the store alone
probe(tools-widgets tools "${headers_tools}"
      "<QWidget>;${headers_shell};${headers_windows};${headers_widgets}")

# the store's and the tool's tests need no Widgets either: none of their programs loads it
string(REPLACE "|" ";" core_tests "${CORE_TESTS}")
if(NOT core_tests)
    message(SEND_ERROR "no test programs of the store given")
endif()
foreach(t ${core_tests})
    execute_process(COMMAND readelf -d ${t} RESULT_VARIABLE rc OUTPUT_VARIABLE needed ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "cannot read ${t}: ${err}")
    elseif(needed MATCHES "libQt6(Widgets|Gui)")
        message(SEND_ERROR "${t} links ${CMAKE_MATCH_0}")
    endif()
endforeach()

# no window, building block or shell file holds SQL or a transaction: they call the store
foreach(folder widgets assembly hardware_stock software_stock records shell)
    file(GLOB files ${SRC}/${folder}/*.cpp ${SRC}/${folder}/*.h)
    foreach(f ${files})
        file(STRINGS ${f} lines REGEX "\"([Ss][Ee][Ll][Ee][Cc][Tt]|[Uu][Pp][Dd][Aa][Tt][Ee]|[Ii][Nn][Ss][Ee][Rr][Tt]|[Dd][Ee][Ll][Ee][Tt][Ee]|[Bb][Ee][Gg][Ii][Nn]|[Cc][Oo][Mm][Mm][Ii][Tt]|[Rr][Oo][Ll][Ll][Bb][Aa][Cc][Kk])[ \"]")
        if(lines)
            message(SEND_ERROR "SQL in ${f}: ${lines}")
        endif()
    endforeach()
endforeach()
