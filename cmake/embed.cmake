# quorva_embed(NAME BASE_DIR FILES...) writes NAME.cpp into the build folder: a function
# quorva::NAME() that returns every file as {path relative to BASE_DIR, bytes}. It is regenerated
# whenever one of the files changes.
function(quorva_embed name base_dir)
  set(out ${CMAKE_BINARY_DIR}/${name}.cpp)
  set(list_file ${CMAKE_BINARY_DIR}/${name}.files)
  string(REPLACE ";" "\n" listing "${ARGN}")
  file(WRITE ${list_file}.new "${listing}")
  configure_file(${list_file}.new ${list_file} COPYONLY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBASE_DIR=${base_dir} -DLIST_FILE=${list_file} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_write.cmake
    DEPENDS ${ARGN} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/embed_write.cmake
    COMMENT "Embedding ${name}")
endfunction()
