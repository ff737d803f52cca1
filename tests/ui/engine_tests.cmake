# Engine control, input preview and meters, end to end on the virtual audio rig (real PortAudio
# streams, real main window). Every test here runs its own private rig; the `audio_rig` lock keeps
# the rigs from competing for the two cores.
add_library(zavlo_engine_test_support STATIC engine_signal_analysis.cpp engine_window_driver.cpp)
zavlo_target_defaults(zavlo_engine_test_support)
target_link_libraries(zavlo_engine_test_support PUBLIC zavlo_core zavlo_test_audio_rig zavlo_test_prompter
                                                       Qt6::Test)

zavlo_add_test(engine_run_test SOURCES engine_run_test.cpp LIBS zavlo_engine_test_support
               RESOURCE_LOCK audio_rig TIMEOUT 240)
zavlo_add_test(engine_rates_test SOURCES engine_rates_test.cpp LIBS zavlo_engine_test_support
               RESOURCE_LOCK audio_rig TIMEOUT 180)
# Five outages in a row where AddressSanitizer watches; one shows the behaviour elsewhere.
if(ZAVLO_SANITIZE)
  set(engine_outages 5)
else()
  set(engine_outages 1)
endif()
zavlo_add_test(engine_device_loss_test SOURCES engine_device_loss_test.cpp
               LIBS zavlo_engine_test_support LABELS sanitize RESOURCE_LOCK audio_rig TIMEOUT 600
               ENVIRONMENT ZAVLO_OUTAGES=${engine_outages})
# A hundred cycles where AddressSanitizer watches; a few suffice for the behaviour elsewhere.
if(ZAVLO_SANITIZE)
  set(engine_cycles 100)
else()
  set(engine_cycles 20)
endif()
zavlo_add_test(engine_cycles_test SOURCES engine_cycles_test.cpp LIBS zavlo_engine_test_support
               RESOURCE_LOCK audio_rig TIMEOUT 300 ENVIRONMENT ZAVLO_ENGINE_CYCLES=${engine_cycles})
# The microphone on a JACK server whose crystal runs 300 ppm fast or slow, the output on the
# PulseAudio server: the voice across two real clocks.
zavlo_add_test(engine_two_clocks_test SOURCES engine_two_clocks_test.cpp
               LIBS zavlo_engine_test_support RESOURCE_LOCK audio_rig TIMEOUT 240)
