# Header-only libraries for a cross build, taken from the build machine's Debian packages
# (nlohmann-json3-dev, libcli11-dev): their headers are the same for every target system.
# Their own package files would put /usr/include on the include path, where the build
# machine's C library headers would shadow the target's; so the library's header folder
# is copied into the build folder and a config file naming only that copy is written
# beside it for find_package to read.

# vessaro_host_header_only(PACKAGE TARGET FOLDER): makes find_package(PACKAGE) define
# the INTERFACE target TARGET with /usr/include/FOLDER (copied) reachable as <FOLDER/...>.
function(vessaro_host_header_only package target folder)
    set(source /usr/include/${folder})
    if(NOT IS_DIRECTORY ${source})
        message(FATAL_ERROR "${package}: ${source} is missing (install its Debian -dev package)")
    endif()
    set(root ${CMAKE_BINARY_DIR}/host-header-only)
    file(COPY ${source} DESTINATION ${root}/include)
    file(WRITE ${root}/${package}/${package}Config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES\n"
        "        INTERFACE_INCLUDE_DIRECTORIES \"${root}/include\")\n"
        "endif()\n")
    set(${package}_DIR ${root}/${package} CACHE PATH "Config of ${package} (host headers)" FORCE)
endfunction()
