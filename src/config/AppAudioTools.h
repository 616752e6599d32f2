#pragma once

// The record of the file that a media tool page loaded last, and of the file its job sends: a
// video's information record (VideoInfo::toJson) or an audio file's {path, title, name}. One slot
// for the six tool pages; each page puts its own record back before it sends a job. GUI thread.

#include "wire/WireJson.h"

class AppAudioTools
{
public:
    AppAudioTools() = delete;
    static JsonValue videoinfo;
};
