# The Linux bodies of the printer platform: CUPS, POSIX sockets, BlueZ.
find_package(Cups REQUIRED)
pkg_check_modules(BLUEZ REQUIRED IMPORTED_TARGET bluez)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_sources(billing_printers PRIVATE
    discovery_cups.cpp spool_cups.cpp
    socket_posix.cpp rfcomm_bluez.cpp
    bluetooth_bluez.cpp settings_linux.cpp
    platform_linux.cpp)
target_link_libraries(billing_printers PUBLIC Cups::Cups PkgConfig::BLUEZ PkgConfig::GIO)
# GLib's casting macros are C casts.
set_source_files_properties(bluetooth_bluez.cpp settings_linux.cpp PROPERTIES COMPILE_OPTIONS -Wno-old-style-cast)
