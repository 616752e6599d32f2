#pragma once

#include <QIcon>

// The application icon ":/icons/ico". Loading the file into a QIcon decodes all of its images;
// this one reads the image directory once and decodes only the image a size asks for.
QIcon appIcon();

// Decodes all of the icon's images ahead, for a start-up that has a helper thread to spare; the
// icon then only converts them. Safe from any thread; later calls do nothing.
void preloadAppIcon();
