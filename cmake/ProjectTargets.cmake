# Helpers that every subsystem folder uses to declare its tests, benchmarks and fuzz targets.

# velmar_add_tests(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable; every test case becomes a ctest test.
function(velmar_add_tests name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# velmar_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# Built with the project, never run by ctest. The name must contain "bench".
function(velmar_add_bench name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT name MATCHES "bench")
        message(FATAL_ERROR "benchmark target ${name} must have 'bench' in its name")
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

# Adds each listed subfolder that has a CMakeLists.txt, so subsystems can arrive one at a time.
function(velmar_add_subsystems)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()
