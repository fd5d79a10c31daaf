/*
 * Checks player names, leaderboard ids and page origins; each check returns an empty string on
 * acceptance, or else the sentence that says what is wrong. The name check also rewrites its
 * argument, but only once every test has passed, so a refused name is left as it came. The other
 * two only compare bytes with a fixed set.
 */
#include "server/validation.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/core/utf8.h"

namespace server {

namespace {

// A character that shows no mark of its own at either end of a name: a space of any
// kind or a default-ignorable one (a zero-width space, a word joiner, a Hangul filler).
// Tabs and line ends are controls, refused wherever they are.
bool blankAtEnd(UChar32 c) {
  return u_charType(c) == U_SPACE_SEPARATOR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool visible(UChar32 c) {
  // Asked before the category because a Hangul filler is classed as a letter and would otherwise
  // count as visible.
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK: return false;
    default: return true;
  }
}

}  // namespace

std::string normalisePlayerName(std::string& name) {
  // Must come before the conversion below: fromUTF8 turns malformed bytes into U+FFFD instead of
  // failing, so differently broken names could become the same one.
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = engine::utf8SequenceLength(name, i);
    if (length == 0) return "the player's name is not UTF-8 text";
    i += length;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // NFC gives one spelling to equal text: 'e' followed by U+0301 becomes the single U+00E9.
  icu::UnicodeString text = U_SUCCESS(status) ? nfc->normalize(icu::UnicodeString::fromUTF8(name), status) : "";
  if (U_FAILURE(status)) return "the player's name cannot be normalised";
  // Bidirectional controls are invisible too, yet would turn a board's row around from
  // either end: refused, never trimmed.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    if (u_hasBinaryProperty(text.char32At(i), UCHAR_BIDI_CONTROL))
      return "the player's name holds a bidirectional control";
  // Both ends move by whole code points, so a surrogate pair is never split; blanks inside the
  // name stay.
  int32_t begin = 0, end = text.length();
  while (begin < end && blankAtEnd(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin && blankAtEnd(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
  bool anyVisible = false;
  for (int32_t i = begin; i < end; i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    const int8_t type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
      return "the player's name holds a control character or a line break";
    if (c == '/') return "the player's name holds a '/'";
    anyVisible = anyVisible || visible(c);
  }
  // A name of spaces alone is trimmed to nothing and stops here, while a lone combining accent
  // survives trimming and fails the next test.
  if (begin == end) return "the player's name is empty";
  if (!anyVisible) return "the player's name has no visible character";
  std::string normal;
  text.tempSubStringBetween(begin, end).toUTF8String(normal);
  // Measured in UTF-8 bytes after normalising and trimming, so U+00E9 counts as two.
  if (normal.size() > kLongestPlayerName)
    return "the player's name has more than " + std::to_string(kLongestPlayerName) + " bytes";
  name = std::move(normal);
  return {};
}

std::string leaderboardIdFault(const std::string& id) {
  if (id.empty() || id.size() > kLongestLeaderboardId)
    return "a leaderboard id has 1 to " + std::to_string(kLongestLeaderboardId) + " characters";
  for (char c : id) {
    // Plain ASCII ranges keep the answer independent of the locale, unlike isalnum.
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed) return "a leaderboard id holds only letters, digits, '_', '-' and '.'";
  }
  return {};
}

std::string pageOriginFault(const std::string& origin) {
  if (origin == "*") return {};
  const std::size_t host = origin.starts_with("https://") ? 8 : origin.starts_with("http://") ? 7 : 0;
  if (host == 0) return "a page's origin starts with http:// or https:// (or is * for any page)";
  if (host == origin.size()) return "a page's origin names its host";
  for (std::size_t i = host; i < origin.size(); ++i) {
    const char c = origin[i];
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!allowed)
      return "a page's origin is its scheme, host and port only, in lower case, such as https://example.org";
  }
  return {};
}

}  // namespace server
