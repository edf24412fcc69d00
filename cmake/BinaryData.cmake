# A static library of files compiled in as binary data (juceaide's BinaryData<N>.cpp and a header
# naming the files). JUCE's own juce_add_binary_data regenerates only when the list of files
# changes; this also follows the files themselves.
function(quenwick_add_binary_data target namespace header)
  set(files ${ARGN})
  foreach(file ${files})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing (it comes with the Debian packages the build needs)")
    endif()
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(outputs ${dir}/${header})
  list(LENGTH files count)
  foreach(index RANGE 1 ${count})
    list(APPEND outputs ${dir}/BinaryData${index}.cpp)
  endforeach()

  string(REPLACE ";" "\n" list_text "${files}")
  file(MAKE_DIRECTORY ${dir})
  file(CONFIGURE OUTPUT ${dir}/input_file_list CONTENT "${list_text}\n")
  add_custom_command(OUTPUT ${outputs}
    COMMAND juce::juceaide binarydata ${namespace} ${header} ${dir} ${dir}/input_file_list
    DEPENDS ${files} ${dir}/input_file_list
    COMMENT "Embedding ${namespace}"
    VERBATIM)
  add_library(${target} STATIC ${outputs})
  target_include_directories(${target} PUBLIC ${dir})
  # Each file is one large array: batched, they would compile one after another.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()
