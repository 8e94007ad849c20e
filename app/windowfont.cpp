#include "app/windowfont.h"

#include <QStringList>

namespace {
constexpr int kFontPixels = 11;
}

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("UnDotum")});
    font.setPixelSize(kFontPixels);
    return font;
}
