# Third-party code, all from Debian's packages.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

pkg_check_modules(QW_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg zlib)
pkg_check_modules(QW_TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(QW_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(QW_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
pkg_check_modules(QW_PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)

# JUCE's module targets carry their sources as INTERFACE sources, so every target that links
# them compiles the modules again. They are compiled once here, and the users get only the
# definitions and include folders.
set(QUENWICK_JUCE_MODULES
  juce::juce_core
  juce::juce_events
  juce::juce_data_structures
  juce::juce_audio_basics
  juce::juce_audio_devices
  juce::juce_audio_formats
  juce::juce_cryptography
  juce::juce_dsp
  juce::juce_graphics
  juce::juce_gui_basics
  juce::juce_gui_extra)
set(QUENWICK_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
set(QUENWICK_JUCE_LINKS
  juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  juce::pkgconfig_JUCE_CURL_LINUX_DEPS
  PkgConfig::QW_CODECS
  Threads::Threads
  ${CMAKE_DL_LIBS})

# JUCE is compiled with the same flags whatever the build's options, so a second build folder
# (the sanitized one) may link the library another folder compiled instead of compiling it again.
set(QUENWICK_JUCE_FROM "" CACHE PATH
  "Build folder of this source tree whose JUCE library to link instead of compiling one (same compiler, build type and flags)")

if(NOT QUENWICK_JUCE_FROM)
  add_library(quenwick_juce STATIC)
  target_link_libraries(quenwick_juce PRIVATE ${QUENWICK_JUCE_MODULES} PUBLIC ${QUENWICK_JUCE_LINKS})
  target_compile_definitions(quenwick_juce
    PUBLIC ${QUENWICK_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:quenwick_juce,COMPILE_DEFINITIONS>)
  # JUCE's headers are not ours to warn about (GCC 12 finds false dangling pointers in its
  # ListenerList): its users see them as system headers, as they see an imported library's.
  target_include_directories(quenwick_juce SYSTEM
    INTERFACE $<TARGET_PROPERTY:quenwick_juce,INCLUDE_DIRECTORIES>)
  target_compile_options(quenwick_juce PRIVATE -w -g0)
  set_target_properties(quenwick_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
else()
  get_filename_component(QUENWICK_JUCE_FROM "${QUENWICK_JUCE_FROM}" ABSOLUTE)
  set(juce_library ${QUENWICK_JUCE_FROM}/libquenwick_juce.a)
  if(NOT EXISTS ${QUENWICK_JUCE_FROM}/CMakeCache.txt OR NOT EXISTS ${juce_library})
    message(FATAL_ERROR "QUENWICK_JUCE_FROM: ${QUENWICK_JUCE_FROM} holds no built JUCE library; build that folder first")
  endif()
  string(TOUPPER "CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}" type_flags)
  load_cache(${QUENWICK_JUCE_FROM} READ_WITH_PREFIX FROM_
    CMAKE_CXX_COMPILER CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS ${type_flags} CMAKE_HOME_DIRECTORY)
  foreach(setting CMAKE_CXX_COMPILER CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS ${type_flags})
    if(NOT "${FROM_${setting}}" STREQUAL "${${setting}}")
      message(FATAL_ERROR "QUENWICK_JUCE_FROM: ${QUENWICK_JUCE_FROM} was built with ${setting} \"${FROM_${setting}}\", this folder with \"${${setting}}\"")
    endif()
  endforeach()
  if(NOT FROM_CMAKE_HOME_DIRECTORY STREQUAL CMAKE_SOURCE_DIR)
    message(FATAL_ERROR "QUENWICK_JUCE_FROM: ${QUENWICK_JUCE_FROM} is a build of ${FROM_CMAKE_HOME_DIRECTORY}, not of ${CMAKE_SOURCE_DIR}")
  endif()

  # Never built: it only gathers the modules' definitions and include folders for the users.
  add_library(quenwick_juce_usage STATIC EXCLUDE_FROM_ALL)
  target_link_libraries(quenwick_juce_usage PRIVATE ${QUENWICK_JUCE_MODULES})
  target_compile_definitions(quenwick_juce_usage PRIVATE ${QUENWICK_JUCE_DEFINITIONS})

  add_library(quenwick_juce STATIC IMPORTED GLOBAL)
  set_target_properties(quenwick_juce PROPERTIES
    IMPORTED_LOCATION ${juce_library}
    INTERFACE_COMPILE_DEFINITIONS $<TARGET_PROPERTY:quenwick_juce_usage,COMPILE_DEFINITIONS>
    INTERFACE_INCLUDE_DIRECTORIES $<TARGET_PROPERTY:quenwick_juce_usage,INCLUDE_DIRECTORIES>)
  # The modules' own system libraries (ALSA...), without their sources, as a static library's
  # private links reach its users.
  list(TRANSFORM QUENWICK_JUCE_MODULES PREPEND "$<LINK_ONLY:" OUTPUT_VARIABLE module_links)
  list(TRANSFORM module_links APPEND ">")
  target_link_libraries(quenwick_juce INTERFACE ${QUENWICK_JUCE_LINKS} ${module_links})
endif()
