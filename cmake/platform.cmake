# Native libraries of src/platform/ and the service client.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vexlo_core PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::LIBSECRET PkgConfig::CURL)
# The desktop integration: tray, notifications, X11 hot keys.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(vexlo_core PUBLIC PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::X11)
# The updater's signature checks.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(vexlo_core PUBLIC PkgConfig::SODIUM)
