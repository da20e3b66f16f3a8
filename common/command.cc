/*
 * Builds a shell command from a template in one scan from left to right, which copies characters,
 * tracks the quoting it stands in and puts in each value to suit. Values go straight to the output
 * and are not scanned again, so a placeholder's text inside a value stays as it is. ShellPlainName
 * is a separate check on a name.
 */
#include "common/command.h"

#include <cstring>

#include "platform/env.h"

namespace mr {

bool FillCommand(const std::string& tpl, const std::vector<std::pair<std::string, std::string>>& values,
                 std::string* out) {
  std::vector<bool> done(values.size(), false);
  enum { kBare, kSingle, kDouble } state = kBare;
  std::string r;
  for (size_t i = 0; i < tpl.size(); ++i) {
    bool filled = false;
    for (size_t k = 0; k < values.size() && !filled; ++k) {
      const std::string& ph = values[k].first;
      // Where two placeholders match at one place the earlier entry wins; a filled one is passed
      // over, so its second occurrence stays as text.
      if (done[k] || ph.empty() || tpl.compare(i, ph.size(), ph) != 0) continue;
      const std::string word = ShellQuote(values[k].second);
      if (state == kBare) r += word;
      else if (state == kDouble) r += "\"" + word + "\"";
      else r += "'" + word + "'";
      done[k] = filled = true;
      // The loop's ++i takes the last step: a two-character placeholder at 5 leaves i at 6, and
      // the scan goes on at 7.
      i += ph.size() - 1;
    }
    if (filled) continue;
    const char c = tpl[i];
    r.push_back(c);
    // Tested before the backslash, which is an ordinary character inside single quotes.
    if (state == kSingle) {
      if (c == '\'') state = kBare;
    } else if (c == '\\' && i + 1 < tpl.size()) {
      r.push_back(tpl[++i]);  // an escaped character changes no quoting
    } else if (state == kDouble) {
      if (c == '"') state = kBare;
    } else if (c == '\'') {
      state = kSingle;
    } else if (c == '"') {
      state = kDouble;
    }
  }
  for (bool d : done)
    if (!d) return false;
  *out = r;
  return true;
}

bool ShellPlainName(const std::string& name) {
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7F || strchr("$`()&;|<>!'\"\\*?[]{}", c)) return false;
  return true;
}

}  // namespace mr
