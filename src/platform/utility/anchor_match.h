// Finding an annotation's quote again in a changed text (LocateAnchor in
// zuredid.h is the one-off form): exactly with its context first, then by
// approximate alignment of prefix, quote and suffix around the places where
// enough of their text is found. A place is taken only when the quote's
// text mostly survives there with some of its context, or both contexts
// survive around it; a range never starts or ends inside a word that the
// quote did not cut; the old position only breaks ties.
#ifndef VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_
#define VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/utility/zuredid.h"

namespace ZUREDID {

// How many characters at the end of `a` equal those of `text` just before
// `end`.
std::size_t CommonSuffix(const std::wstring& a, const std::wstring& text, std::size_t end);
// How many characters at the start of `a` equal those of `text` from `begin`.
std::size_t CommonPrefix(const std::wstring& a, const std::wstring& text, std::size_t begin);

// Whether a character is part of a word for the rule that a range does not
// cut a word: letters and digits of alphabetic scripts. Ideographs, kana,
// emoji and punctuation stand by themselves.
bool IsWordCharacter(wchar_t c);

// Locates anchors in one text; keeps an index of the text between calls, so
// that many anchors in the same text cost little each. The text must outlive
// the finder.
class CAnchorFinder {
 public:
  explicit CAnchorFinder(const std::wstring& text) : text_(text) {}
  // See LocateAnchor.
  bool Locate(const AnchorTexts& anchor, std::size_t hint, std::size_t* start, std::size_t* end);

 private:
  struct Window;
  void BuildIndex();
  std::vector<Window> VotedWindows(const std::wstring& pattern, std::size_t slack);

  const std::wstring& text_;
  bool indexed_ = false;
  // Positions of the text's three-character groups, bucketed by hash.
  std::vector<std::uint32_t> bucket_begin_;
  std::vector<std::uint32_t> positions_;
  std::vector<std::uint16_t> votes_;
};

}  // namespace ZUREDID

#endif  // VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_
