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
