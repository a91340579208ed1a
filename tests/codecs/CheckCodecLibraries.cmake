# Reads the NEEDED entries of the kovi executable and of the media codecs
# module: the executable must need none of the codec libraries, the module
# each of them (which shows the names below still match what is linked).
# Nor may the executable need the libraries it loads when first used
# (libcurl, libsecret) or no longer uses (OpenBLAS): each would be loaded,
# with the libraries it brings, before the first window.
#   cmake -DEXECUTABLE=<kovi> -DMODULE=<libkovi_media_codecs.so> -P CheckCodecLibraries.cmake
cmake_minimum_required(VERSION 3.25)
set(codec_libraries vips vips-cpp avformat avcodec avutil swscale heif tesseract)
set(late_libraries curl secret-1 openblas)

function(needed_of file out)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${dynamic}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[lib([^]]+)\\.so[^]]*\\]" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

needed_of(${EXECUTABLE} executable_needs)
needed_of(${MODULE} module_needs)
set(problems "")
foreach(library IN LISTS codec_libraries)
  if(library IN_LIST executable_needs)
    list(APPEND problems "the kovi executable needs lib${library}, which it may reach only through the module")
  endif()
  if(NOT library IN_LIST module_needs)
    list(APPEND problems "the media codecs module does not need lib${library} (a name here is out of date?)")
  endif()
endforeach()
foreach(library IN LISTS late_libraries)
  if(library IN_LIST executable_needs)
    list(APPEND problems "the kovi executable needs lib${library}, which it loads only when first used")
  endif()
endforeach()
if(problems)
  foreach(problem IN LISTS problems)
    message(STATUS "${problem}")
  endforeach()
  message(FATAL_ERROR "libraries are linked in the wrong place")
endif()
message(STATUS "kovi needs none of: ${codec_libraries} ${late_libraries}")
