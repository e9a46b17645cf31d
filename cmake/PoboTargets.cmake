# Warnings and sanitizers for our own targets only.
set(POBO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
# GCC 12 reports std::string copies inlined at -O2 as overlapping or overflowing (GCC bugs
# 105329 and 105545); they are false positives in the library headers, not in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND POBO_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
if(POBO_WARNINGS_AS_ERRORS)
  list(APPEND POBO_WARNINGS -Werror)
endif()

set(POBO_SAN_FLAGS "")
if(POBO_SANITIZE STREQUAL "address")
  set(POBO_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(POBO_SANITIZE STREQUAL "thread")
  set(POBO_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  # ThreadSanitizer cannot model Asio's standalone fences (GCC refuses them under -Werror); the
  # mutexes around Asio's handler queues already order what the fences would.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()
if(POBO_SAN_FLAGS)
  add_compile_options(${POBO_SAN_FLAGS})
  add_link_options(${POBO_SAN_FLAGS})
endif()

function(pobo_target_defaults target)
  target_compile_options(${target} PRIVATE ${POBO_WARNINGS})
endfunction()

# A library made of every source file below DIR (new files are picked up on the next build).
function(pobo_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    pobo_target_defaults(${name})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# One GoogleTest binary per folder of tests; LABELS mark the suites that also run under TSan.
function(pobo_test_folder name dir)
  cmake_parse_arguments(T "" "LABELS" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${dir}/*_support.cpp)
  add_executable(${name} ${srcs} ${helpers})
  pobo_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  if(NOT T_LABELS)
    set(T_LABELS "plain")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${T_LABELS}"
                       ENVIRONMENT "POBO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
