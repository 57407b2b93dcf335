# The archive behind the module is looked for in the first 512 KiB of the file, so the module
# itself must end well before that. Fails when the module is missing or too large.
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "the module is missing: ${MODULE} (build the Windows programs first)")
endif()
file(SIZE "${MODULE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "the module has ${size} bytes; at most ${LIMIT} leave room for the archive's marker inside the searched 512 KiB")
endif()
message(STATUS "module size ${size} bytes (limit ${LIMIT})")
