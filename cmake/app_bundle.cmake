# app.bundle beside the program: packed from BILLING_APP_DIR, or a ready bundle.
set(BILLING_SHIPPED_BUNDLE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/app.bundle)
if(BILLING_APP_BUNDLE)
    add_custom_command(
        OUTPUT ${BILLING_SHIPPED_BUNDLE}
        COMMAND ${CMAKE_COMMAND} -E copy ${BILLING_APP_BUNDLE} ${BILLING_SHIPPED_BUNDLE}
        DEPENDS ${BILLING_APP_BUNDLE}
        COMMENT "Shipping the ready app bundle"
        VERBATIM)
else()
    file(GLOB_RECURSE _app_files CONFIGURE_DEPENDS ${BILLING_APP_DIR}/*)
    add_custom_command(
        OUTPUT ${BILLING_SHIPPED_BUNDLE}
        COMMAND $<TARGET_FILE:billing-bundle> pack ${BILLING_APP_DIR} ${BILLING_SHIPPED_BUNDLE}
        DEPENDS billing-bundle ${_app_files}
        COMMENT "Packing ${BILLING_APP_DIR} into app.bundle"
        VERBATIM)
endif()
add_custom_target(app_bundle ALL DEPENDS ${BILLING_SHIPPED_BUNDLE})
