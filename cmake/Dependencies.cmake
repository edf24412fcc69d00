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
add_library(quenwick_juce STATIC)
target_link_libraries(quenwick_juce
  PRIVATE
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
    juce::juce_gui_extra
  PUBLIC
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    PkgConfig::QW_CODECS
    Threads::Threads
    ${CMAKE_DL_LIBS})
target_compile_definitions(quenwick_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE
    $<TARGET_PROPERTY:quenwick_juce,COMPILE_DEFINITIONS>)
target_include_directories(quenwick_juce
  INTERFACE $<TARGET_PROPERTY:quenwick_juce,INCLUDE_DIRECTORIES>)
target_compile_options(quenwick_juce PRIVATE -w -g0)
set_target_properties(quenwick_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
