#include "app/windowfont.h"

#include <QStringList>

namespace {
constexpr int kFontPixels = 11;
}

QFont windowFont()
{
    QFont font;
    // NanumBarunGothic before NanumGothic: at this size the latter's full stops look like commas,
    // which makes addresses hard to read.
    font.setFamilies({QStringLiteral("NanumBarunGothic"), QStringLiteral("NanumGothic"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("UnDotum")});
    font.setPixelSize(kFontPixels);
    return font;
}
