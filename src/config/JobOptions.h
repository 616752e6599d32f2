#pragma once

// Option records of the work pages: what the next short-video job sends besides its video, the
// choice lists of the option boxes, and the file loaded in the media tools. GUI thread only.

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
};

class AppAudioTools
{
public:
    static JsonValue videoinfo;
    static JsonValue setting;
};

extern AppJianying &_shortJson;
