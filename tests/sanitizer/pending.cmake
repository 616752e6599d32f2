# Checks left out of the sanitizer tree for known faults of our own code whose fixes are under way.
# Each entry names its fault and goes with its fix; nothing else belongs here (a leak of our code
# is never suppressed, and a fault that nobody is fixing is fixed, not listed).
