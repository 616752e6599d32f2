#pragma once

#include <QIcon>

// The application icon ":/icons/ico". Loading the file into a QIcon decodes all of its images;
// this one reads the image directory once and decodes only the image a size asks for.
QIcon appIcon();
