#include "net/ini_settings.h"

#include <cstdio>

#include <cstdlib>

#include "net/text_file.h"
#include "net/string_util.h"

namespace tralbex {

namespace {


int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A settings file is read without file streams (which would build the C++ locale on every start of
// tralbex-cli); this bounds what a runaway file can cost.
constexpr std::size_t kMaxSettingsFile = 16u << 20;

}  // namespace

std::string UnescapeIniKey(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      if (raw[i + 1] == 'U' && i + 5 < raw.size()) {
        uint32_t cp = 0;
        bool ok = true;
        for (std::size_t k = 2; k <= 5 && ok; ++k) {
          int h = HexValue(raw[i + k]);
          ok = h >= 0;
          cp = cp * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
        }
        if (ok) {
          AppendUtf8(out, cp);
          i += 5;
          continue;
        }
      }
      int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += raw[i] == '\\' ? '/' : raw[i];
  }
  return out;
}

std::string UnescapeIniValue(std::string_view raw) {
  raw = Trim(raw);
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == '\\' && i + 1 < raw.size()) {
      char e = raw[++i];
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
          uint32_t cp = 0;
          std::size_t k = i + 1;
          while (k < raw.size() && HexValue(raw[k]) >= 0 && k < i + 5) cp = cp * 16 + static_cast<uint32_t>(HexValue(raw[k++]));
          AppendUtf8(out, cp);
          i = k - 1;
          break;
        }
        default: out += e; break;  // \" \' \\ \? and unknown escapes stand for themselves
      }
      continue;
    }
    out += c;
  }
  // QSettings doubles a leading @ so that it is not read as a typed value.
  if (out.rfind("@@", 0) == 0) out.erase(0, 1);
  return out;
}

std::unique_ptr<IniSettingsStore> IniSettingsStore::FromText(std::string_view text) {
  auto store = std::make_unique<IniSettingsStore>();
  std::string section = "General";
  for (std::string_view line : TextLines(text)) {
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == ';' || l.front() == '#') continue;
    if (l.front() == '[') {
      std::size_t close = l.find(']');
      section = UnescapeIniKey(l.substr(1, close == std::string_view::npos ? l.size() - 1 : close - 1));
      continue;
    }
    std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    store->values_.WriteTextSetting(section, UnescapeIniKey(Trim(l.substr(0, eq))), UnescapeIniValue(l.substr(eq + 1)));
  }
  return store;
}

namespace {

// A settings path that is no regular file is skipped with a warning instead of blocking the start.
bool ReadSettingsFile(const std::string& path, std::string& text) {
  std::string problem;
  if (ReadTextFile(path, text, kMaxSettingsFile, &problem)) return true;
  if (!problem.empty()) std::fprintf(stderr, "warning: settings file %s\n", problem.c_str());
  return false;
}

}  // namespace

std::unique_ptr<IniSettingsStore> IniSettingsStore::Load(const std::string& path) {
  std::string text;
  ReadSettingsFile(path, text);
  return FromText(text);
}

int IniSettingsStore::ReadIntSetting(std::string_view section, std::string_view name, int def) const {
  return values_.ReadIntSetting(section, name, def);
}
void IniSettingsStore::WriteIntSetting(std::string_view section, std::string_view name, int value) {
  values_.WriteIntSetting(section, name, value);
}
std::string IniSettingsStore::ReadTextSetting(std::string_view section, std::string_view name,
                                              std::string_view def) const {
  return values_.ReadTextSetting(section, name, def);
}
void IniSettingsStore::WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) {
  values_.WriteTextSetting(section, name, text);
}

std::string UserSettingsPath(std::string_view program) {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = ".config";
  return base + "/Orvalent/" + std::string(program) + ".ini";
}

std::string MachineSettingsPath() {
  if (const char* p = std::getenv("TRALBEX_MACHINE_SETTINGS"); p && *p) return p;
  std::string dirs = "/etc/xdg";
  if (const char* x = std::getenv("XDG_CONFIG_DIRS"); x && *x) dirs = x;
  std::string first = dirs.substr(0, dirs.find(':'));
  return first + "/Orvalent/Tralbex.ini";
}

MachineSettings ReadMachineSettings(const std::string& path) {
  MachineSettings out;
  std::string text;
  if (!ReadSettingsFile(path, text)) return out;
  auto store = IniSettingsStore::FromText(text);
  // A default no file can hold tells a missing value from any stored one.
  const std::string sentinel = "\x01";
  out.present = true;
  int v = 0;
  std::string applets = store->ReadTextSetting("Settings", "Applets", sentinel);
  if (applets != sentinel && ParseStoredInt(applets, v)) out.applets = static_cast<uint32_t>(v);
  std::string raw = store->ReadTextSetting("Settings", "RawSock", sentinel);
  if (raw != sentinel && ParseStoredInt(raw, v)) out.rawSock = v;
  return out;
}

MachineSettings ReadMachineSettings() { return ReadMachineSettings(MachineSettingsPath()); }

}  // namespace tralbex
