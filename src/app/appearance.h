// The look of the program: the desktop's own style and colours (System), or Fusion in light or dark
// colours chosen here, so pages and charts can be read and pictured the same on every desktop. The
// choice is "Settings"/"Appearance" (0 System, 1 Light, 2 Dark) and applies to the whole application.
#pragma once

#include <QPalette>
#include <QString>

namespace tralbex {

class SettingsStore;

enum class Appearance : int { System = 0, Light = 1, Dark = 2 };

inline constexpr char kAppearanceSection[] = "Settings";
inline constexpr char kAppearanceKey[] = "Appearance";

// The stored choice (System when unset or out of range).
Appearance ReadAppearance(SettingsStore& settings);
void WriteAppearance(SettingsStore& settings, Appearance appearance);

// The dark colours: dark window and fields, light text, every colour group and role set so that no
// widget falls back to a light default.
QPalette DarkPalette();

// Applies a look to the running application (needs a QApplication). The desktop's style and palette
// are remembered on the first call so that System can return to them.
void ApplyAppearance(Appearance appearance);

// Whether a palette is a dark one (its fields darker than mid-grey).
bool IsDarkPalette(const QPalette& palette);

}  // namespace tralbex
