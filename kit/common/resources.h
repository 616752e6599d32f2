#pragma once

// Registers the kit's compiled-in pictures and style sheets (a static library's resources are
// not linked in by themselves). Called by the kit before it reads ":/kit/...".
void ensureKitResources();
