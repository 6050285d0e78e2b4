# Kernels are compiled once per vector width and chosen at run time, so the
# binaries never assume the build machine's processor.
#
#   yv_width_objects(<target> BASELINE|SSE42|AVX2|AVX512 <sources>...)
# makes an OBJECT library of the sources compiled for that width; the code
# that calls into it must check the processor first (see tonetable/cpu.h).
#
# Only lane-wide kernels belong in these objects. The linker keeps one copy
# of each weak symbol (inline functions, templates) for the whole program:
# one compiled for a wider width could stand in for everyone's and stop an
# older processor with an illegal instruction. So they are built without
# exceptions (no unwinding personality), and a test checks that they define
# no weak, unique or COMDAT symbol (tests/cmake). Every such library is
# recorded in the global property YV_WIDTH_OBJECT_LIBRARIES.
function(yv_width_objects target width)
  if(width STREQUAL "BASELINE")
    set(flags "")
  elseif(width STREQUAL "SSE42")
    set(flags -msse4.2)
  elseif(width STREQUAL "AVX2")
    set(flags -mavx2 -mno-fma)
  elseif(width STREQUAL "AVX512")
    set(flags -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx2 -mno-fma)
  else()
    message(FATAL_ERROR "yv_width_objects: unknown width ${width}")
  endif()
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # 64-byte generic vectors are lowered for each width; the ABI note is moot.
  target_compile_options(${target} PRIVATE ${flags} -fno-exceptions -Wno-psabi)
  set_property(GLOBAL APPEND PROPERTY YV_WIDTH_OBJECT_LIBRARIES ${target})
endfunction()
