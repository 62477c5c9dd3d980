# How every target is compiled and linked.

# Line tables only (-g1) in the builds that carry debug information: enough
# for backtraces and for the sanitizers' file and line, at a fraction of the
# compile and link time and disk of full debug information. A debugger's
# build asks for the full one with -DVEXLO_FULL_DEBUG_INFO=ON.
option(VEXLO_FULL_DEBUG_INFO "Full debug information (for a debugger) instead of line tables" OFF)
if(NOT VEXLO_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

# LLVM's linker where the compiler can use it (Debian's lld): many programs
# link the whole core library, and the system linker spends most of the
# build's linking time on it.
option(VEXLO_LLD "Link with lld when it is installed" ON)
if(VEXLO_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VEXLO_HAVE_LLD)
  if(VEXLO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# A program records only the shared libraries it calls: a test program or the
# driver that never opens a window starts without loading GTK and WebKit, whose
# loading and relocation is most of a short test's time.
add_link_options(LINKER:--as-needed)

# Precompiled headers: the outside headers that nearly every source reads
# (the standard library's, the JSON library, GoogleTest) are parsed once for
# a target instead of once for each source or batch. A build through a
# compiler launcher (ccache) goes without: ccache does not cache a source
# compiled with one, unless set up for it.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(vexlo_pch_default OFF)
else()
  set(vexlo_pch_default ON)
endif()
option(VEXLO_PRECOMPILED_HEADERS "Precompile the common outside headers" ${vexlo_pch_default})
set(VEXLO_COMMON_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <deque> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
  <utility> <variant> <vector> <nlohmann/json.hpp>)

# Precompiles the common headers and those given for `target`.
function(vexlo_precompile target)
  if(VEXLO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${VEXLO_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# Reuses what `other` precompiled for `target`, compiled with the same options.
function(vexlo_precompile_like target other)
  if(VEXLO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${other})
  endif()
endfunction()
