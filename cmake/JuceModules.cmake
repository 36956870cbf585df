# ---------------------------------------------------------------------------
# The JUCE modules, compiled once per build folder
# ---------------------------------------------------------------------------
# Each JUCE module is an interface library whose sources CMake compiles into
# every target that links it: the plug-in, the VST3 host behind ravlund-render
# and the host tests, and the split probe would each compile all of JUCE
# again. Here the modules' sources are taken out of those interface
# libraries and compiled once, into the static libraries below; what links a
# module still gets its headers, definitions and system libraries from it.
#
# Every module is compiled as the plug-in's own code is: with the plug-in's
# definitions (JucePlugin_*, JUCE_JACK=1, no web browser, no curl), without
# modal loops, position-independent and with hidden symbols. The programs and
# tests that link these libraries take that configuration too: none of them
# needs modal loops (the tests turn the message queue through
# tests/support/MessagePump.h, ravlund-render runs the dispatch loop once
# until a timer stops it).
#
# Only juce_audio_processors is compiled twice, because hosting differs:
#   ravlund_juce_processors          as in the plug-in: hosts nothing
#   ravlund_juce_processors_hosting  with VST3 hosting (JUCE_PLUGINHOST_VST3=1),
#                                    for the programs that load RAVLUND.vst3
# No other module reads JUCE_PLUGINHOST_*, so both link the same ravlund_juce.
#
# The plug-in's format wrappers (juce_audio_plugin_client_*) stay with each
# plug-in target: they are built from that plug-in's own JucePlugin_* values.

set(RAVLUND_JUCE_SHARED_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_utils)
set(RAVLUND_JUCE_HOSTING_MODULES juce_audio_processors)

# Takes the sources out of a module's interface library and returns them.
function(ravlund_take_juce_sources out_var)
    set(sources)
    foreach(module IN LISTS ARGN)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        if(module_sources)
            list(APPEND sources ${module_sources})
        endif()
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    endforeach()
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# A static library of JUCE module sources in the plug-in's configuration.
function(ravlund_add_juce_library target)
    add_library(${target} STATIC ${ARGN})
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:RAVLUND,COMPILE_DEFINITIONS>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:RAVLUND,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

ravlund_take_juce_sources(ravlund_juce_sources ${RAVLUND_JUCE_SHARED_MODULES})
ravlund_take_juce_sources(ravlund_juce_processors_sources ${RAVLUND_JUCE_HOSTING_MODULES})

ravlund_add_juce_library(ravlund_juce ${ravlund_juce_sources})
# What links it sees the modules' headers and takes their system libraries
# (the interface libraries no longer carry sources), with the libpng and
# libjpeg that Debian's JUCE uses in place of its own copies.
target_link_libraries(ravlund_juce PUBLIC juce::juce_audio_utils juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

ravlund_add_juce_library(ravlund_juce_processors ${ravlund_juce_processors_sources})
target_link_libraries(ravlund_juce_processors PUBLIC ravlund_juce)

ravlund_add_juce_library(ravlund_juce_processors_hosting ${ravlund_juce_processors_sources})
target_compile_definitions(ravlund_juce_processors_hosting PRIVATE JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=0)
target_link_libraries(ravlund_juce_processors_hosting PUBLIC ravlund_juce)

target_link_libraries(RAVLUND PRIVATE ravlund_juce_processors)
