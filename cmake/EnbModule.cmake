# Project-wide helpers for module CMakeLists.

# Layers, lowest first: a library may link only libraries of its own layer or below, and a
# source may include only headers of its own layer or below (scripts/check-layers.py checks
# the includes; enb_check_link_layers() below the links).
set(ENB_LAYERS platform framework application "upcore|radio|tools|libheapwatch|sim" tests)

# The rank of a source folder (relative to the top) in ENB_LAYERS.
function(enb_layer_of dir out)
  string(REGEX MATCH "^[^/]+" top "${dir}")
  set(rank 0)
  foreach(layer IN LISTS ENB_LAYERS)
    if(top MATCHES "^(${layer})$")
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# Headers are seen through target dependencies. Includes name their module from the top
# ("framework/common/GblBase.h"), so each library gets an include tree of its own under
# the build folder, holding only a link to its module folder (and one to that folder's
# generated files): a target sees the headers of the libraries it links and nothing else.
function(enb_expose_headers target dir)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    return()
  endif()
  foreach(tree IN ITEMS include include-gen)
    if(tree STREQUAL "include")
      set(from ${CMAKE_SOURCE_DIR}/${dir})
    else()
      set(from ${CMAKE_BINARY_DIR}/${dir})
    endif()
    set(root ${CMAKE_BINARY_DIR}/enb-${tree}/${target})
    set(link ${root}/${dir})
    # A build folder made before a module moved may hold a link where a folder must go now
    # (or a link to elsewhere): remove such links (the links only, never what they name).
    set(prefix ${root})
    string(REPLACE "/" ";" parts "${dir}")
    foreach(part IN LISTS parts)
      set(prefix ${prefix}/${part})
      if(IS_SYMLINK ${prefix} AND NOT prefix STREQUAL link)
        file(REMOVE ${prefix})
      endif()
    endforeach()
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
      if(NOT current STREQUAL from)
        file(REMOVE ${link})
      endif()
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent} ${from})
    if(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${from} ${link} SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/enb-${tree}/${target}>)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ENB_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY ENB_MODULE_DIR ${dir})
endfunction()

# Fails the configuration when a library links a library of a higher layer. Libraries in
# a tests folder (test helpers) may link the test support library.
function(enb_check_link_layers)
  get_property(libraries GLOBAL PROPERTY ENB_LIBRARIES)
  set(errors "")
  foreach(lib IN LISTS libraries)
    get_target_property(dir ${lib} ENB_MODULE_DIR)
    enb_layer_of(${dir} rank)
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(dep IN LISTS links)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(depDir ${dep} ENB_MODULE_DIR)
      if(NOT depDir)
        continue()
      endif()
      enb_layer_of(${depDir} depRank)
      if(depRank GREATER rank AND NOT (dir MATCHES "(^|/)tests(/|$)" AND depDir MATCHES "^tests/"))
        string(APPEND errors "  ${lib} (${dir}) links ${dep} (${depDir})\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layering: a lower layer links a higher one "
                        "(platform < framework < application < programs and sim):\n${errors}")
  endif()
endfunction()

# Adds every folder below the given top-level folders that holds a CMakeLists.txt, gives
# each of its libraries its include tree, then checks the links between layers.
function(enb_add_all_modules)
  foreach(top IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${top})
      continue()
    endif()
    file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${top}/CMakeLists.txt ${CMAKE_SOURCE_DIR}/${top}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l IN LISTS lists)
      get_filename_component(dir ${l} DIRECTORY)
      add_subdirectory(${dir})
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS targets)
        enb_expose_headers(${t} ${dir})
      endforeach()
    endforeach()
  endforeach()
  enb_check_link_layers()
  enb_list_fixed_address_tests()
endfunction()

# A test that links the shared-memory arena (octeon) maps it at a fixed address, which
# ThreadSanitizer refuses; so does a test that starts one of our programs linking it (the
# programs it names with add_dependencies). Writes their names as one ctest regular expression
# to fixed-address-tests.txt in the build folder; `make test-tsan` leaves them out. A test
# declared NO_ARENA links the library but never maps the arena, and stays in.
function(enb_list_fixed_address_tests)
  get_property(tests GLOBAL PROPERTY ENB_TESTS)
  set(names "")
  foreach(t IN LISTS tests)
    get_target_property(noArena ${t} ENB_NO_ARENA)
    if(noArena)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(started ${t} MANUALLY_ADDED_DEPENDENCIES)
    if(started)
      list(APPEND libs ${started})
    endif()
    enb_links_library(fixedAddress octeon ${libs})
    get_target_property(pieces ${t} ENB_PIECES)
    if(fixedAddress AND pieces AND NOT pieces LESS 2)
      list(APPEND names "${t}_[0-9]+")  # its pieces (enb_test PIECES)
    elseif(fixedAddress)
      list(APPEND names ${t})
    endif()
  endforeach()
  list(JOIN names "|" alternatives)
  if(alternatives STREQUAL "")
    set(alternatives "no-test-maps-the-arena")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fixed-address-tests.txt "^(${alternatives})$")
endfunction()

# enb_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [TIMEOUT <s>] [PIECES <n>] [NO_ARENA])
# A GoogleTest program registered with CTest, declared in the CMakeLists.txt of a tests folder beside
# the module it tests. Every test has a time limit so that a hung thread can never hold up
# the run. Every test links the shared test support (tests/support). NO_ARENA: the test links
# the shared-memory arena's library but never maps the arena, so it runs under ThreadSanitizer.
# Sets `out` to TRUE when one of `libs` is, or links (directly or not), the library `wanted`.
# Only libraries already defined are followed.
function(enb_links_library out wanted)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue lib)
    if(lib STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${lib} LINK_LIBRARIES)
      if(direct)
        list(APPEND queue ${direct})
      endif()
    endif()
    get_target_property(iface ${lib} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND queue ${iface})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(enb_test name)
  cmake_parse_arguments(T "NO_ARENA" "TIMEOUT;PIECES" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Remembered for enb_list_fixed_address_tests() once every library is defined.
  set_property(GLOBAL APPEND PROPERTY ENB_TESTS ${name})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES ENB_NO_ARENA "${T_NO_ARENA}" ENB_PIECES "${T_PIECES}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} enb_testsupport enb_child_reports GTest::gtest GTest::gmock
                                              GTest::gtest_main Threads::Threads)
  set(environment "ENB_SOURCE_DIR=${CMAKE_SOURCE_DIR};ENB_RT_CLAMP=1;UPCORE_CPUS=any")
  if(NOT T_PIECES OR T_PIECES LESS 2)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${environment}")
    return()
  endif()
  # PIECES n: the program's cases run as n tests side by side (${name}_1 .. ${name}_n, each every
  # n-th case by GoogleTest's sharding), so a long program takes a fraction of its time.
  math(EXPR last "${T_PIECES} - 1")
  foreach(i RANGE ${last})
    math(EXPR piece "${i} + 1")
    add_test(NAME ${name}_${piece} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}_${piece} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                         ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${T_PIECES};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# enb_benchmark(<name> SOURCES <files...> LIBS <libs...>)
# A Google Benchmark program, declared in the bench/CMakeLists.txt beside the module it
# measures. Links the shared test support too. CTest runs it once as <name>_runs: every case
# briefly (scripts/bench-runs.py), failing on a crash, a non-zero exit or a case that reports an
# error; its figures are read by hand.
function(enb_benchmark name)
  if(NOT ENB_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} enb_testsupport benchmark::benchmark benchmark::benchmark_main
                                              Threads::Threads)
  add_test(NAME ${name}_runs COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/bench-runs.py $<TARGET_FILE:${name}>
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name}_runs PROPERTIES TIMEOUT 900 LABELS "bench"
                       ENVIRONMENT "ENB_SOURCE_DIR=${CMAKE_SOURCE_DIR};ENB_RT_CLAMP=1;UPCORE_CPUS=any")
endfunction()
