/*
 * Creates both buses during static initialisation; they are never deleted.
 */
#include "config/SignalBus.h"

MainSignalBus &signalBus = *new MainSignalBus;
ShortSignalBus &shortBus = *new ShortSignalBus;
