/*
 * Turns NAME=VALUE texts into parameter indices and values. A batch gathers the names and symbols
 * from the plug-in once, then takes the texts in turn until one fails: each is split, its key
 * looked up and its number checked. The lookup goes from strict to loose: digits as an index, then
 * a symbol, a whole name and last a prefix.
 */
#include "host/parameter_lookup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/plugin.h"
#include "platform/decimal_text.h"

namespace tarnwick::host {
namespace {

// Names compare in lower case, with an underscore standing for a blank so that
// "h_meat" needs no quotes in a shell.
std::string folded(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Each parameter as its index, its name in quotes and its symbol, if any.
std::string listOf(const std::vector<std::string>& names, const std::vector<int>& which,
                   const std::vector<std::string>& symbols) {
  std::string text;
  for (int i : which) {
    if (!text.empty()) text += ", ";
    const auto at = static_cast<size_t>(i);
    text += std::to_string(i) + " \"" + names[at] + "\"";
    // symbols may be empty or shorter than names, so the index is checked before it is used.
    if (at < symbols.size() && !symbols[at].empty()) text += " (" + symbols[at] + ")";
  }
  return text;
}

std::vector<int> allOf(const std::vector<std::string>& names) {
  std::vector<int> all;
  for (size_t i = 0; i < names.size(); ++i) all.push_back(static_cast<int>(i));
  return all;
}

}  // namespace

int findParameter(const std::vector<std::string>& names, const std::string& key, std::string& error,
                  const std::vector<std::string>& symbols) {
  if (names.empty()) {
    error = "the plug-in has no parameters";
    return -1;
  }
  // An all-digit key is taken as an index and does not fall through to the names: a parameter
  // called "2" is not found by that name.
  const bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
  if (numeric) {
    // strtoull tells of overflow through errno and leaves it alone on success, so an old ERANGE
    // would make a good index fail.
    errno = 0;
    unsigned long long index = std::strtoull(key.c_str(), nullptr, 10);
    if (errno != ERANGE && index < names.size()) return static_cast<int>(index);
    error = "there is no parameter " + key + ": indices go from 0 to " +
            std::to_string(names.size() - 1);
    return -1;
  }
  // A symbol is an identifier, matched as written, and names one parameter.
  for (size_t i = 0; i < symbols.size(); ++i)
    if (!symbols[i].empty() && symbols[i] == key) return static_cast<int>(i);
  const std::string k = folded(key);
  // A whole name beats a prefix. With "Gain" and "Gain Trim", the key "gain" puts 0 in exact and 1
  // in prefixed, and 0 is returned; "ga" puts both in prefixed and is ambiguous.
  std::vector<int> exact, prefixed;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = folded(names[i]);
    // An empty key would be a prefix of every name, so it can match only a name that is itself
    // empty.
    if (n == k)
      exact.push_back(static_cast<int>(i));
    else if (!k.empty() && n.compare(0, k.size(), k) == 0)
      prefixed.push_back(static_cast<int>(i));
  }
  if (exact.size() == 1) return exact[0];
  if (exact.empty() && prefixed.size() == 1) return prefixed[0];
  if (exact.size() > 1 || prefixed.size() > 1) {
    error = "the parameter name \"" + key + "\" is ambiguous: it fits " +
            listOf(names, exact.size() > 1 ? exact : prefixed, symbols) +
            "; give more of the name or the index";
    return -1;
  }
  error = "unknown parameter \"" + key + "\"; the parameters are " +
          listOf(names, allOf(names), symbols);
  return -1;
}

bool parseSetting(const std::vector<std::string>& names, const std::string& text,
                  ParameterSetting& setting, std::string& error,
                  const std::vector<std::string>& symbols) {
  // Split at the last '=', so a name may hold one: "A=B=0.5" gives the key "A=B" and the number
  // "0.5".
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) {
    error = "a setting is NAME=VALUE, not \"" + text + "\"";
    return false;
  }
  const std::string key = text.substr(0, eq);
  const std::string number = text.substr(eq + 1);
  // Written before the value is checked, so a false return can leave the index set and the value
  // untouched.
  setting.index = findParameter(names, key, error, symbols);
  if (setting.index < 0) return false;
  const std::string& name = names[static_cast<size_t>(setting.index)];
  const std::optional<double> read = platform::parsedDecimal(number);
  // NAN stands for text that does not parse, so that one isfinite test refuses it along with
  // infinities.
  const double v = read ? *read : NAN;
  if (!std::isfinite(v)) {
    error = "the value for \"" + name + "\" must be a number from 0 to 1, not \"" + number + "\"";
    return false;
  }
  if (v < 0.0 || v > 1.0) {
    error = "the value " + number + " for \"" + name +
            "\" is out of range: parameter values go from 0 to 1";
    return false;
  }
  setting.value = static_cast<float>(v);
  return true;
}

std::vector<std::string> settingNames(Plugin& plugin) {
  const int32_t named = std::min(plugin.parameterCount(), kMaxListedParameters);
  std::vector<std::string> names;
  for (int32_t i = 0; i < named; ++i) names.push_back(plugin.parameterName(i));
  return names;
}

std::vector<std::string> settingSymbols(Plugin& plugin) {
  std::vector<std::string> symbols;
  if (plugin.format() != PluginFormat::Lv2) return symbols;
  const int32_t named = std::min(plugin.parameterCount(), kMaxListedParameters);
  // The same bound as in settingNames keeps symbol i beside name i.
  for (int32_t i = 0; i < named; ++i) symbols.push_back(plugin.parameterSymbol(i));
  return symbols;
}

bool parseSettings(Plugin& plugin, const std::vector<std::string>& texts,
                   std::vector<ParameterSetting>& parsed, std::string& error) {
  parsed.clear();
  if (texts.empty()) return true;
  const std::vector<std::string> names = settingNames(plugin);
  const std::vector<std::string> symbols = settingSymbols(plugin);
  for (const std::string& text : texts) {
    ParameterSetting setting;
    if (!parseSetting(names, text, setting, error, symbols)) {
      // With 12000 parameters, names holds 10000, and the message adds that the rest are out of
      // reach.
      if (static_cast<int32_t>(names.size()) < plugin.parameterCount())
        error += " (of the plug-in's " + std::to_string(plugin.parameterCount()) +
                 " parameters the tool reaches the first " + std::to_string(names.size()) + ")";
      return false;
    }
    parsed.push_back(setting);
  }
  return true;
}

}  // namespace tarnwick::host
