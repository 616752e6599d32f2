/*
 * Fills the option record with a demo video, the starting choices and the lists behind the option
 * boxes, and creates the one shared instance during static initialisation.
 */
#include "config/JobOptions.h"

#include <QDir>

// `name` carries the stored choice, a number or a text, and `value` its label.
static JsonValue row(const JsonValue &name, const char *value)
{
    return JsonValue::object({{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
}

AppJianying::AppJianying()
{
    // Placeholder record until a real video is chosen; `duration` and `timed` agree, as 3 * 60 +
    // 13 = 193 seconds.
    videoinfo = JsonValue::object({
        {QStringLiteral("id"), ""},
        {QStringLiteral("path"), QDir::homePath() + QStringLiteral("/Videos/demo.mp4")},
        {QStringLiteral("title"), "demo.mp4"},
        {QStringLiteral("name"), "demo"},
        {QStringLiteral("picurl"), ""},
        {QStringLiteral("duration"), 193.0},
        {QStringLiteral("timed"), "00:03:13"},
        {QStringLiteral("width"), 1280},
        {QStringLiteral("height"), 720},
        {QStringLiteral("frame_rate"), 30.0},
        {QStringLiteral("file_size"), "25.60 MB"},
        {QStringLiteral("time"), 0},
    });
    setting = startingSetting();
    videoType = JsonValue::array({row(1, "自动识别"), row(2, "直播带货"), row(3, "演讲访谈"),
                                  row(4, "知识科普"), row(5, "商业财经"), row(6, "内容解说"),
                                  row(7, "影视娱乐")});
    videoYuyan = JsonValue::array({row("auto", "自动识别"), row("zh", "中文"), row("en", "英语")});
    videoZimu = JsonValue::array({row("no", "不显示"), row("yes", "显示")});
    videoBianma = JsonValue::array({row("H264", "H.264(通用)"), row("NVENC", "NVENC(GPU加速)")});
    videoShichang = JsonValue::array({row("auto", "自动（1-10分钟）")});
    videoChicun = JsonValue::array({row(1, "原比例")});
    auto batch = [](int name, int filter, const char *value) {
        return JsonValue::object({{QStringLiteral("name"), name},
                                  {QStringLiteral("filter"), filter},
                                  {QStringLiteral("value"), value}});
    };
    // `name` is not unique here: 100 stands for both the first and the third row, which share the
    // filter 10000 as well.
    videoBatch = JsonValue::array({batch(100, 10000, "自动"), batch(50, 1000, "低"),
                                   batch(100, 10000, "中"), batch(200, 30000, "高")});
}

// The batch of 100 and the filter of 10000 repeat the first row of videoBatch, so a change to that
// row belongs here too.
JsonValue AppJianying::startingSetting()
{
    return JsonValue::object({
        {QStringLiteral("videoType"), 1},
        {QStringLiteral("videoYuyan"), 1},
        {QStringLiteral("videoShichang"), 1},
        {QStringLiteral("videoZimu"), 1},
        {QStringLiteral("videoChicun"), 1},
        {QStringLiteral("fps"), 30},
        {QStringLiteral("videoBianma"), "H264"},
        {QStringLiteral("videoCache"), false},
        {QStringLiteral("deepCache"), false},
        {QStringLiteral("videoBatch"), 100},
        {QStringLiteral("videoFilter"), 10000},
    });
}

// Never deleted, so no destructor runs at exit. Static initialisers in other sources cannot count
// on it being built yet.
AppJianying &_shortJson = *new AppJianying;
