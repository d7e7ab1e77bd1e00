# Fails when an object compiled for AVX2 (*_avx2.cpp) defines code of vague linkage (an
# out-of-line inline function or template instance: a weak symbol): the linker keeps one
# copy of such a function for the whole program, and if it kept the AVX2 one, generic code
# would run AVX2 instructions on processors without them. (Weak data, such as the type
# information some sanitizers emit, holds no instructions and is allowed.) Fails too when
# an AVX2 object has no 256-bit instruction: its four-lane kernels would then be generic
# code, only slower.
# OBJECTS: object files separated by '|'; NM and OBJDUMP: the tools.
string(REPLACE "|" ";" objects "${OBJECTS}")
list(FILTER objects INCLUDE REGEX "_avx2\\.cpp\\.o(bj)?$")
if(NOT objects)
  message(FATAL_ERROR "no AVX2 objects among: ${OBJECTS}")
endif()
set(failures "")
foreach(object ${objects})
  execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [TWiw] [^\n]*" defined "${symbols}")
  set(entries 0)
  foreach(line ${defined})
    if(line MATCHES " [Wiw] ")
      string(APPEND failures "\n  ${object}: ${line}")
    else()
      math(EXPR entries "${entries} + 1")
    endif()
  endforeach()
  if(entries EQUAL 0)
    string(APPEND failures "\n  ${object}: no entry point")
  endif()
  execute_process(COMMAND ${OBJDUMP} -d ${object} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT code MATCHES "%ymm")
    string(APPEND failures "\n  ${object}: no 256-bit instructions")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "AVX2 objects unfit (weak code or no AVX2 code):${failures}")
endif()
message(STATUS "checked: ${objects}")
