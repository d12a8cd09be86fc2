# Script mode: drives billing-bundle end to end.
#   TOOL      the built program
#   EMULATOR  what runs it in a cross build (empty otherwise)
#   WORK      a scratch folder, emptied first
cmake_minimum_required(VERSION 3.25)

set(REQUIRED_NAMES
    billing-appearance.css billing-appearance.js billing-business-reset.js billing-catalog-import.js
    billing-demo-catalogues.js billing-demo-cleanup.js billing-guards.js index.html industry-core.js
    industry-electronics.js industry-garage-ui.js industry-garage.js industry-pharmacy-ui.js industry-pharmacy.js
    industry-restaurant-ui.js industry-restaurant.js industry-salon-ui.js industry-salon.js industry-service.js
    industry-specialty-ui.js industry-specialty.js industry-trade-documents.js industry-trade-master.js
    industry-trade-ops.js industry-trade-staff.js industry-trade-ui-admin.js industry-trade-ui-master.js
    industry-trade-ui-money.js industry-trade-ui-ops.js industry-trade-ui.js industry-trade.js industry.css
    native-bridge.js printers.js)

# tool(<expected exit code> <args>...): runs the tool; its output lands in OUT and ERR.
function(tool expected)
    execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code STREQUAL "${expected}")
        message(FATAL_ERROR "billing-bundle ${ARGN}: exit ${code}, expected ${expected}\n${out}\n${err}")
    endif()
    set(OUT "${out}" PARENT_SCOPE)
    set(ERR "${err}" PARENT_SCOPE)
endfunction()

function(expect_contains text part)
    string(FIND "${text}" "${part}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected \"${part}\" in:\n${text}")
    endif()
endfunction()

function(make_app dir)
    file(REMOVE_RECURSE ${dir})
    foreach(name IN LISTS REQUIRED_NAMES)
        file(WRITE ${dir}/${name} "// ${name}\nconsole.log(\"${name}\");\n")
    endforeach()
    file(WRITE ${dir}/index.html "<!doctype html>\n<title>Café \"bills\"</title>\n<script src=\"printers.js\"></script>\n")
    file(WRITE ${dir}/help/about.html "<p>\\ back\tslash</p>")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(APP ${WORK}/app)
make_app(${APP})

# Usage.
tool(0 --help)
expect_contains("${OUT}" "Usage:")
tool(2)
tool(2 frobnicate)
tool(2 pack ${APP})
tool(2 check)
tool(2 unpack ${WORK}/app.bundle)

# Round trip.
tool(0 pack ${APP} ${WORK}/app.bundle)
tool(0 check ${WORK}/app.bundle)
file(SHA256 ${WORK}/app.bundle digest)
expect_contains("${OUT}" "SHA-256 ${digest}")
expect_contains("${OUT}" "help/about.html")
expect_contains("${OUT}" "35 files")

tool(0 unpack ${WORK}/app.bundle ${WORK}/unpacked)
file(GLOB_RECURSE packed RELATIVE ${APP} ${APP}/*)
file(GLOB_RECURSE unpacked RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT packed)
list(SORT unpacked)
if(NOT packed STREQUAL unpacked)
    message(FATAL_ERROR "unpacked files differ:\n${packed}\n${unpacked}")
endif()
foreach(name IN LISTS packed)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${APP}/${name} ${WORK}/unpacked/${name}
                    RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${name} changed on the way through the bundle")
    endif()
endforeach()

# A fresh nonce every time: packing the same folder twice gives different files.
tool(0 pack ${APP} ${WORK}/again.bundle)
file(SHA256 ${WORK}/again.bundle again)
if(again STREQUAL digest)
    message(FATAL_ERROR "two packs of one folder are identical")
endif()

# A changed or added byte is caught.
file(COPY_FILE ${WORK}/app.bundle ${WORK}/tampered.bundle)
file(APPEND ${WORK}/tampered.bundle " ")
tool(1 check ${WORK}/tampered.bundle)
expect_contains("${ERR}" "App bundle could not be verified")
file(WRITE ${WORK}/short.bundle "BILL5")
tool(1 check ${WORK}/short.bundle)
expect_contains("${ERR}" "Invalid app bundle")
tool(1 check ${WORK}/nothing-here.bundle)

# Refusals: a required file missing or empty, a file that is not text.
set(BROKEN ${WORK}/broken)
make_app(${BROKEN})
file(REMOVE ${BROKEN}/printers.js)
tool(1 pack ${BROKEN} ${WORK}/broken.bundle)
expect_contains("${ERR}" "printers.js")
if(EXISTS ${WORK}/broken.bundle)
    message(FATAL_ERROR "a refused pack left a bundle behind")
endif()

make_app(${BROKEN})
file(WRITE ${BROKEN}/industry.css "")
tool(1 pack ${BROKEN} ${WORK}/broken.bundle)
expect_contains("${ERR}" "industry.css")

make_app(${BROKEN})
string(ASCII 255 invalid)
file(WRITE ${BROKEN}/logo.png "${invalid}PNG")
tool(1 pack ${BROKEN} ${WORK}/broken.bundle)
expect_contains("${ERR}" "logo.png")

tool(1 pack ${WORK}/no-such-folder ${WORK}/broken.bundle)

# Member names that would escape the target folder are refused. Only Linux
# file names can carry them into a bundle.
if(NOT EMULATOR)
    make_app(${BROKEN})
    file(WRITE "${BROKEN}/a\\b.js" "x")
    tool(0 pack ${BROKEN} ${WORK}/unsafe.bundle)
    tool(1 unpack ${WORK}/unsafe.bundle ${WORK}/unsafe)
    expect_contains("${ERR}" "unsafe")
    if(EXISTS ${WORK}/unsafe)
        message(FATAL_ERROR "a refused unpack wrote files")
    endif()
endif()
