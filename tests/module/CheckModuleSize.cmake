# The archive behind the module is found only when the module ends early enough in the file and
# holds no marker of its own. The packer refuses a module that breaks either rule, with the
# reader's own limit, so the check is to glue a small archive to the module. Fails when the
# module is missing or the packer refuses it, or when it has grown past CEILING bytes (the size
# a setup package starts with; growth past it must be a decision, not an accident).
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "the module is missing: ${MODULE} (build the Windows programs first)")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/file.txt" "content\n")
execute_process(COMMAND "${VOKPACK}" a -idp "--sfx=${MODULE}" "${WORK}/setup.exe" "${WORK}/file.txt"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(SIZE "${MODULE}" size)
file(REMOVE_RECURSE "${WORK}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the packer refuses the module of ${size} bytes (exit code ${code}): ${out}${err}")
endif()
if(DEFINED CEILING AND size GREATER CEILING)
  message(FATAL_ERROR "the module has ${size} bytes, more than its ceiling of ${CEILING}")
endif()
message(STATUS "module size ${size} bytes, accepted by the packer")
