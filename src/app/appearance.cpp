#include "app/appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "net/settings.h"

namespace tralbex {

namespace {

struct Desktop {
  bool known = false;
  QString style;
  QPalette palette;
};

Desktop& DesktopLook() {
  static Desktop desktop;
  return desktop;
}

}  // namespace

Appearance ReadAppearance(SettingsStore& settings) {
  const int value = settings.ReadIntSetting(kAppearanceSection, kAppearanceKey, 0);
  return value == 1 ? Appearance::Light : value == 2 ? Appearance::Dark : Appearance::System;
}

void WriteAppearance(SettingsStore& settings, Appearance appearance) {
  settings.WriteIntSetting(kAppearanceSection, kAppearanceKey, static_cast<int>(appearance));
}

QPalette DarkPalette() {
  const QColor window(45, 45, 48), base(30, 30, 32), alternate(40, 40, 43), text(230, 230, 230);
  const QColor button(58, 58, 62), disabledText(128, 128, 128), highlight(42, 110, 190);
  QPalette p;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, alternate);
    p.setColor(group, QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText, disabledText);
    p.setColor(group, QPalette::Text, disabled ? disabledText : text);
    p.setColor(group, QPalette::Button, button);
    p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
    p.setColor(group, QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(group, QPalette::Light, QColor(80, 80, 85));
    p.setColor(group, QPalette::Midlight, QColor(68, 68, 72));
    p.setColor(group, QPalette::Mid, QColor(40, 40, 42));
    p.setColor(group, QPalette::Dark, QColor(25, 25, 27));
    p.setColor(group, QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(group, QPalette::Highlight, disabled ? QColor(70, 70, 74) : highlight);
    p.setColor(group, QPalette::HighlightedText, disabled ? disabledText : QColor(Qt::white));
    p.setColor(group, QPalette::Link, QColor(110, 170, 255));
    p.setColor(group, QPalette::LinkVisited, QColor(180, 140, 255));
  }
  return p;
}

bool IsDarkPalette(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

void ApplyAppearance(Appearance appearance) {
  Desktop& desktop = DesktopLook();
  if (!desktop.known) {
    desktop.known = true;
    desktop.style = QApplication::style() ? QApplication::style()->name() : QString();
    desktop.palette = QApplication::palette();
  }
  switch (appearance) {
    case Appearance::System:
      if (!desktop.style.isEmpty()) QApplication::setStyle(QStyleFactory::create(desktop.style));
      QApplication::setPalette(desktop.palette);
      break;
    case Appearance::Light: {
      QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
      QApplication::setStyle(fusion);
      QApplication::setPalette(fusion->standardPalette());
      break;
    }
    case Appearance::Dark:
      QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
      QApplication::setPalette(DarkPalette());
      break;
  }
}

}  // namespace tralbex
