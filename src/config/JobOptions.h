#pragma once

// Option records of the short-video pages: what the next job sends besides its video and the
// choice lists of the option boxes (the media tools' file is AppAudioTools). GUI thread only.

#include "wire/WireJson.h"

#include <QString>

class AppJianying
{
public:
    QString deepseekApikey;      // null until the short-video page or the settings set it
    JsonValue videoinfo;
    JsonValue setting;           // ordered: it is sent as JSON text with every job
    JsonValue videoType;
    JsonValue videoYuyan;
    JsonValue videoZimu;
    JsonValue videoBianma;
    JsonValue videoShichang;
    JsonValue videoChicun;
    JsonValue videoBatch;

    AppJianying();

    // `setting` as the program starts.
    static JsonValue startingSetting();
};

extern AppJianying &_shortJson;
