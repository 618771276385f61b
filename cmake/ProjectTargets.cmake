# Helpers that every subsystem folder uses to declare its tests, benchmarks and fuzz targets.

# velmar_add_tests(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [OWN_MAIN])
# A GoogleTest executable; every test case becomes a ctest test labelled <name>, run with the ENV
# variables set.
# OWN_MAIN: the sources bring their own main() (e.g. one that creates a QApplication first).
# With BUILD_TESTING off the target is only declared (left out of the build, not linked with GoogleTest),
# so that what a folder sets on it afterwards still applies.
function(velmar_add_tests name)
    cmake_parse_arguments(arg "OWN_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
    if(NOT BUILD_TESTING)
        add_executable(${name} EXCLUDE_FROM_ALL ${arg_SOURCES})
        return()
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock)
    if(NOT arg_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # The label names the suite: ctest -L '^(base_tests|net_tests)$' runs those suites alone.
    set(properties TIMEOUT 300 LABELS ${name})
    # GLib's slice allocator hands memory between threads under locks the thread checker cannot see
    # (GLib is not instrumented), so a block freed on one thread and reused on another reads as a race;
    # with plain malloc the checker sees every hand-over.
    if(VELMAR_SANITIZE MATCHES "thread")
        list(APPEND arg_ENV G_SLICE=always-malloc)
    endif()
    if(arg_ENV)
        list(APPEND properties ENVIRONMENT "${arg_ENV}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# velmar_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# Built with the project when VELMAR_BUILD_BENCHMARKS is on, never run by ctest; a folder guards what it
# sets on the target with if(TARGET <name>). The name must contain "bench".
function(velmar_add_bench name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT name MATCHES "bench")
        message(FATAL_ERROR "benchmark target ${name} must have 'bench' in its name")
    endif()
    if(NOT VELMAR_BUILD_BENCHMARKS)
        return()
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# velmar_add_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, only with -DVELMAR_FUZZ=ON under clang.
function(velmar_add_fuzz name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    if(VELMAR_FUZZ)
        add_executable(${name} ${arg_SOURCES})
        target_link_libraries(${name} PRIVATE ${arg_LIBS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endif()
endfunction()

# velmar_test_support(<target>...)
# Programs and libraries that only the tests use (crash children, checks, test hosts): left out of the
# build when BUILD_TESTING is off.
function(velmar_test_support)
    if(NOT BUILD_TESTING)
        set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# Adds each listed subfolder in order (lowest layer first). A listed folder without a CMakeLists.txt is an
# error: a misspelt name would otherwise drop that subsystem and its tests without a word.
function(velmar_add_subsystems)
    foreach(dir ${ARGN})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            message(FATAL_ERROR "subsystem folder ${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
        endif()
        add_subdirectory(${dir})
    endforeach()
endfunction()

# velmar_include_root(<target> <name>)
# Makes the current source folder reachable as "<name>/..." to <target> and to whatever links it, and to
# nothing else: each library gets an include root of its own in the build tree holding one link to its
# folder, so including a header of a library one does not link (a higher layer) fails to build.
function(velmar_include_root target name)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
    else()
        target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    endif()
endfunction()

# velmar_include_root_headers(<target> <name> <header>...)
# The same for a library built from part of a folder that another library owns: its include root holds
# links to the listed headers only, so what links just this library cannot include the rest of the
# folder. The listed headers may include one another by their bare names.
function(velmar_include_root_headers target name)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
    # A build tree configured before may hold a link to the whole folder here: links made through it
    # would land in the source folder.
    if(IS_SYMLINK ${root}/${name})
        file(REMOVE ${root}/${name})
    endif()
    file(MAKE_DIRECTORY ${root}/${name})
    foreach(header IN LISTS ARGN)
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${name}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
