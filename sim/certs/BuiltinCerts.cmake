# The stand-in built-in certificates as resource triplets for palvorin_embed_resources:
#
#   include(${PROJECT_SOURCE_DIR}/sim/certs/BuiltinCerts.cmake)
#   sim_certs_builtin_resources(_certs)
#   palvorin_embed_resources(app RESOURCES ${_certs})
#
# gives "certs" <id> <file> for every builtin/<id>.der (76 files over 201 to 277, one id
# left out), in id order.
function(sim_certs_builtin_resources out)
  file(GLOB _files ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/builtin/*.der)
  list(SORT _files COMPARE NATURAL)
  set(_triplets)
  foreach(_file ${_files})
    get_filename_component(_id ${_file} NAME_WE)
    list(APPEND _triplets certs ${_id} ${_file})
  endforeach()
  set(${out} ${_triplets} PARENT_SCOPE)
endfunction()
