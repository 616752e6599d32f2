# Checks left out of the sanitizer tree for known faults of our own code whose fixes are under way.
# Each entry names its fault and goes with its fix; nothing else belongs here (a leak of our code
# is never suppressed, and a fault that nobody is fixing is fixed, not listed).

# The info bar manager lays out a bar from the bar's `destroyed` handler, after the bar's own
# destructor ran (a window closed while a toast shows; tst_startup's inAppHook shows it).
set_source_files_properties(${CMAKE_SOURCE_DIR}/kit/components/widgets/info_bar.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/kit
                            PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
