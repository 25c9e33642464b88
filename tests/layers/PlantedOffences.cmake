# cmake -DLAYERS=<declarations> -DCHECK=<CheckLayers.cmake> -DWORK=<folder> -P PlantedOffences.cmake
#
# Each case plants a few files (or a layer's links) in a fresh tree of the
# program's folders and runs the checker over it with the program's own
# layer declarations: a case with an expected offence must fail naming it, a
# case without must pass.
cmake_minimum_required(VERSION 3.18)
set(failures "")

# planted(name EXPECT <regex or empty> [LINKS <layer> <libraries>] FILES <path> <text> ...)
# LINKS: what the layer links instead of what the build's layers link.
function(planted name)
  cmake_parse_arguments(ARG "" "EXPECT" "LINKS;FILES" ${ARGN})
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  set(layers ${LAYERS})
  if(ARG_LINKS)
    list(POP_FRONT ARG_LINKS layer)
    file(READ ${LAYERS} declarations)
    set(layers ${WORK}/${name}-Layers.cmake)
    file(WRITE ${layers} "${declarations}set(ZUR_LAYER_${layer}_LINKS \"${ARG_LINKS}\")\n")
  endif()
  # The headers the cases include, so that resolution meets real files.
  foreach(header imaging/Codec.h ui/Fonts.h batch/U_Compress.h batch/core/BatchRun.h fileio/File.h settings/Config.h)
    file(WRITE ${tree}/${header} "#pragma once\n")
  endforeach()
  set(files ${ARG_FILES})
  while(files)
    list(POP_FRONT files path text)
    file(WRITE ${tree}/${path} "${text}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers} -DROOT=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(ARG_EXPECT)
    if(result EQUAL 0 OR NOT out MATCHES "${ARG_EXPECT}")
      set(failures "${failures}${name}: expected a refusal matching '${ARG_EXPECT}', got (${result}):\n${out}\n" PARENT_SCOPE)
    endif()
  elseif(NOT result EQUAL 0)
    set(failures "${failures}${name}: expected to pass, got (${result}):\n${out}\n" PARENT_SCOPE)
  endif()
  file(REMOVE_RECURSE ${tree} ${WORK}/${name}-Layers.cmake)
endfunction()

planted(upward EXPECT "imaging/Stages.cpp: #include \"ui/Fonts.h\": imaging may not use ui"
  FILES imaging/Stages.cpp "#include \"imaging/Codec.h\"\n#include \"ui/Fonts.h\"")
planted(upward_relative EXPECT "imaging/Stages.cpp: #include \"../ui/Fonts.h\": imaging may not use ui"
  FILES imaging/Stages.cpp "  #  include \"../ui/Fonts.h\" // spaced")
planted(upward_angled EXPECT "fileio/File.cpp: #include <settings/Config.h>: fileio may not use settings"
  FILES fileio/File.cpp "#include <settings/Config.h>")
planted(sideways_core EXPECT "settings/Config.cpp: #include \"imaging/Codec.h\": settings may not use imaging"
  FILES settings/Config.cpp "#include \"imaging/Codec.h\"")
planted(sideways_widgets EXPECT "preview/RzTrackBar.cpp: #include \"batch/U_Compress.h\": preview may not use batch"
  FILES preview/RzTrackBar.cpp "#include \"batch/U_Compress.h\"")
planted(nested_layer_up EXPECT "batch/core/BatchRun.cpp: #include \"batch/U_Compress.h\": batchcore may not use batch"
  FILES batch/core/BatchRun.cpp "#include \"batch/U_Compress.h\"")
planted(qt_in_core EXPECT "imaging/Stages.cpp: #include <QImage>: imaging uses no Qt"
  FILES imaging/Stages.cpp "#include <QImage>")
planted(qt_in_batchcore EXPECT "batch/core/BatchRun.cpp: #include <QtCore/QString>: batchcore uses no Qt"
  FILES batch/core/BatchRun.cpp "#include <QtCore/QString>")
planted(link_upward EXPECT "imaging/CMakeLists.txt: imaging links ui: imaging may not use ui"
  LINKS imaging JPEG::JPEG fileio ui FILES imaging/Stages.cpp "#include \"Codec.h\"")
planted(link_sideways EXPECT "preview/CMakeLists.txt: preview links batch: preview may not use batch"
  LINKS preview ui batch Qt6::Widgets FILES preview/RzTrackBar.cpp "")
planted(downwards EXPECT ""
  FILES app/U_ZURAvozodoz.cpp "#include \"fileio/File.h\"\n#include \"batch/U_Compress.h\"\n#include <QWidget>"
        batch/U_Compress.cpp "#include \"batch/core/BatchRun.h\"\n#include \"U_Compress.h\""
        imaging/Stages.cpp "#include \"Codec.h\"\n#include <jpeglib.h>\n#include \"ProgramInfo.h\"")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
