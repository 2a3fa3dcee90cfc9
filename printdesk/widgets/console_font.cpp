#include "printdesk/widgets/console_font.h"

#include <QString>
#include <QStringList>

namespace printdesk {

QFont ConsoleFont(int pixelSize) {
  QFont font;
  // 宋体 where it is installed; elsewhere another Song (Ming) face, as a
  // Windows user expects (Debian: fonts-arphic-uming, fonts-noto-cjk), and
  // only then the sans-serif CJK fonts that are commonly there.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                    QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace printdesk
