# ---------------------------------------------------------------------------
# The Debian package, ravlund_<version>_<arch>.deb, for a system-wide
# install: `make deb` builds ravlund_package_files and runs CPack's DEB
# generator in the Release tree (amd64); `make deb-arm64` does the same in
# the aarch64 cross build (arm64). Everything is installed under /usr, where
# VST3 and LV2 hosts look on Linux, with the desktop entry, icons, man pages
# and the machine-readable copyright. No maintainer scripts: dpkg does it all.
#
# Only make deb needs help2man and dpkg-dev; plain make never builds this.
# ---------------------------------------------------------------------------
set(RAVLUND_MAINTAINER "Vandrofon AUDIO <ravlund@vandrofon.example>")
set(pkg "${CMAKE_BINARY_DIR}/packaging")

get_target_property(ravlund_vst3_bundle RAVLUND_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(ravlund_lv2_bundle RAVLUND_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

# Icons in the hicolor theme, painted by the editor's tunnel view.
set(icon_sizes 48 64 128 256)
set(icons "")
foreach(size IN LISTS icon_sizes)
    list(APPEND icons "${pkg}/icons/${size}x${size}/apps/ravlund.png")
endforeach()
add_custom_command(OUTPUT ${icons}
    COMMAND ravlund_icon "${pkg}/icons" ${icon_sizes}
    DEPENDS ravlund_icon
    COMMENT "Painting the desktop icon")

# Man pages from each program's own --help, so they never drift from it.
# Both are run as "ravlund" and "ravlund-render", the names they have once
# installed, through links in the packaging folder. A cross build's programs
# run through the emulator instead, from a script of that name which hands
# the name on as the program's argv[0] (qemu's -0).
function(ravlund_man_page name target description)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        file(GENERATE OUTPUT "${pkg}/bin/${name}"
             CONTENT "#!/bin/sh\nexec ${emulator} -0 \"\$0\" \"$<TARGET_FILE:${target}>\" \"\$@\"\n"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(link_program "")
    else()
        set(link_program COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:${target}>" "${pkg}/bin/${name}")
    endif()
    add_custom_command(OUTPUT "${pkg}/man/${name}.1.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${pkg}/man" "${pkg}/bin"
        ${link_program}
        COMMAND help2man --no-info --version-string=${PROJECT_VERSION} --name=${description}
                --section=1 --include=${CMAKE_CURRENT_SOURCE_DIR}/packaging/${name}.h2m
                --output=${pkg}/man/${name}.1 "${pkg}/bin/${name}"
        COMMAND gzip -9nf "${pkg}/man/${name}.1"
        DEPENDS ${target} "${CMAKE_CURRENT_SOURCE_DIR}/packaging/${name}.h2m"
        COMMENT "Writing the man page ${name}(1)"
        VERBATIM)
endfunction()
ravlund_man_page(ravlund RAVLUND_Standalone "the RAVLUND tunnel reverb as a standalone application")
ravlund_man_page(ravlund-render ravlund_render "render audio or the editor through the RAVLUND VST3 plug-in")

configure_file(packaging/changelog.in "${pkg}/changelog" @ONLY)
add_custom_command(OUTPUT "${pkg}/changelog.gz"
    COMMAND gzip -9nkf "${pkg}/changelog"
    DEPENDS "${pkg}/changelog")

add_custom_target(ravlund_package_files
    DEPENDS ${icons} "${pkg}/man/ravlund.1.gz" "${pkg}/man/ravlund-render.1.gz" "${pkg}/changelog.gz")
add_dependencies(ravlund_package_files RAVLUND_VST3 RAVLUND_LV2 RAVLUND_Standalone ravlund_render)

# What the package holds; component "ravlund", so nothing JUCE might install
# slips in.
set(files OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(folders OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(DIRECTORY "${ravlund_vst3_bundle}" DESTINATION lib/vst3 COMPONENT ravlund
        FILE_PERMISSIONS ${files} DIRECTORY_PERMISSIONS ${folders})
install(DIRECTORY "${ravlund_lv2_bundle}" DESTINATION lib/lv2 COMPONENT ravlund
        FILE_PERMISSIONS ${files} DIRECTORY_PERMISSIONS ${folders})
install(PROGRAMS "$<TARGET_FILE:ravlund_render>" DESTINATION bin COMPONENT ravlund)
install(PROGRAMS "$<TARGET_FILE:RAVLUND_Standalone>" DESTINATION bin RENAME ravlund COMPONENT ravlund)
install(FILES packaging/ravlund.desktop DESTINATION share/applications COMPONENT ravlund)
install(DIRECTORY "${pkg}/icons/" DESTINATION share/icons/hicolor COMPONENT ravlund
        FILE_PERMISSIONS ${files} DIRECTORY_PERMISSIONS ${folders})
install(FILES "${pkg}/man/ravlund.1.gz" "${pkg}/man/ravlund-render.1.gz" DESTINATION share/man/man1 COMPONENT ravlund)
install(FILES packaging/copyright "${pkg}/changelog.gz" DESTINATION share/doc/ravlund COMPONENT ravlund)

# Stripped as Debian's own packages are: symbol tables out, the exported
# entry points (GetPluginFactory, lv2_descriptor) stay in the dynamic table.
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(binary bin/ravlund bin/ravlund-render)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${root}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(GLOB_RECURSE modules \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
    foreach(module IN LISTS modules)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
" COMPONENT ravlund)

# CPack installs only what is listed above, after make deb has built it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};RAVLUND;ravlund;/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravlund)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vandrofon AUDIO")
set(CPACK_PACKAGE_CONTACT "${RAVLUND_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF) # done above, bundles included
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RAVLUND_MAINTAINER}")
# Debian's names for the two machines we build for.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "stereo tunnel reverb as VST3 and LV2 plug-ins and an application
RAVLUND is a stereo reverb of four resonant pipes in a Householder feedback
network, with a low band that stays dry and mono, ducking by the input with
a tempo-synced release, saturation and a delayed mid band. Forty factory
programs, and an editor in Swedish or English.
.
The package installs the VST3 plug-in into /usr/lib/vst3 and the LV2
plug-in into /usr/lib/lv2, where hosts look for them; the standalone
application (ravlund), with its own audio and MIDI settings (ALSA, or JACK
when it is installed); and ravlund-render, which renders audio files, or a
picture of the editor, through the VST3 plug-in without a DAW.")

# dpkg-shlibdeps computes Depends from what the binaries link (for arm64,
# make deb-arm64 runs it with DEB_HOST_ARCH=arm64, on the arm64 libraries
# installed beside ours). JUCE opens the X11 libraries with dlopen, which it
# cannot see: the window system
# (libX11, libXext) always, libXcursor, libXinerama and libXrandr as our
# build configures JUCE (juce_XSymbols_linux.h; XRender is off). libjack is
# opened only when the standalone application is switched to JACK, so it is
# recommended. (JUCE's other dlopen, libXss, serves a screen-saver call that
# nothing here makes.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# make deb reads the file name from here.
file(WRITE "${pkg}/package-file-name" "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb\n")
