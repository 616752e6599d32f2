#pragma once

// The compiled-in pictures under ":/icons/". Registration needs no application object.
int qInitResources();
int qCleanupResources();
