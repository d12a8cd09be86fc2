# billing_pack_bundle(OUT <file> APP_DIR <dir> [READY <bundle>]): an app bundle
# packed from a page folder by our own tool, or a ready bundle copied as it is.
function(billing_pack_bundle)
    cmake_parse_arguments(ARG "" "OUT;APP_DIR;READY" "" ${ARGN})
    if(ARG_READY)
        add_custom_command(
            OUTPUT ${ARG_OUT}
            COMMAND ${CMAKE_COMMAND} -E copy ${ARG_READY} ${ARG_OUT}
            DEPENDS ${ARG_READY}
            COMMENT "Shipping the ready app bundle ${ARG_READY}"
            VERBATIM)
    else()
        file(GLOB_RECURSE _app_files CONFIGURE_DEPENDS ${ARG_APP_DIR}/*)
        add_custom_command(
            OUTPUT ${ARG_OUT}
            COMMAND billing-bundle pack ${ARG_APP_DIR} ${ARG_OUT}
            DEPENDS billing-bundle ${_app_files}
            COMMENT "Packing ${ARG_APP_DIR} into ${ARG_OUT}"
            VERBATIM)
    endif()
endfunction()

# app.bundle beside the program.
set(BILLING_SHIPPED_BUNDLE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/app.bundle)
billing_pack_bundle(OUT ${BILLING_SHIPPED_BUNDLE} APP_DIR ${BILLING_APP_DIR} READY "${BILLING_APP_BUNDLE}")
add_custom_target(app_bundle ALL DEPENDS ${BILLING_SHIPPED_BUNDLE})
