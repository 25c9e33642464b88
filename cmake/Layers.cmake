# The layers of the program, each declared once, in its own folder's
# CMakeLists.txt, after its add_library:
#
#   zur_layer(imaging USES fileio)
#   zur_layer(preview QT USES ui)
#
# The layer is the folder the call is made in (files of a folder nested in it
# belong to the nested layer, as batch/core to batchcore). USES names the
# layers it may include and links them publicly; everything those use is
# usable too. A layer may use only layers declared before it, so the graph
# has no cycle. QT marks a layer that may include Qt; the others may not.
# Libraries that are not layers (JPEG, Qt, the system's) are linked as usual.
#
# tests/layers checks every #include of every layer's folder, and every
# library a layer links, against these declarations (cmake/CheckLayers.cmake).

function(zur_layer target)
  cmake_parse_arguments(ARG "QT" "" "USES" ${ARGN})
  get_property(declared GLOBAL PROPERTY ZUR_LAYERS)
  foreach(used IN LISTS ARG_USES)
    if(NOT used IN_LIST declared)
      message(FATAL_ERROR "Layer ${target} uses ${used}, which is not a layer declared before it")
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ZUR_LAYERS ${target})
  string(CONCAT declaration
    "set(ZUR_LAYER_${target}_FOLDER \"${folder}\")\n"
    "set(ZUR_LAYER_${target}_USES \"${ARG_USES}\")\n"
    "set(ZUR_LAYER_${target}_QT ${ARG_QT})\n")
  set_property(GLOBAL APPEND_STRING PROPERTY ZUR_LAYER_DECLARATIONS "${declaration}")
  # Includes name the layer's folder from the source root ("imaging/Codec.h").
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_USES})
endfunction()

# zur_write_layers(file): writes the declarations for cmake/CheckLayers.cmake.
function(zur_write_layers file)
  get_property(layers GLOBAL PROPERTY ZUR_LAYERS)
  get_property(declarations GLOBAL PROPERTY ZUR_LAYER_DECLARATIONS)
  # What each layer links in the end, whoever added it, for the check of
  # the links against the same graph.
  foreach(layer IN LISTS layers)
    get_target_property(links ${layer} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    string(APPEND declarations "set(ZUR_LAYER_${layer}_LINKS [==[${links}]==])\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "set(ZUR_LAYERS \"${layers}\")\n${declarations}")
endfunction()
