#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "html/html_test_util.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/zuredid.h"

namespace {

using html_test::Fixture;
using html_test::ReadBytes;
using html_test::ScratchDir;
using html_test::Wide;
using html_test::WriteBytes;

const std::regex kAddedId(" id=\"vz-[0-9a-f]{12}\"");

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Start tags written inside the body, in order.
std::vector<CHtmlToken> BodyStartTags(const std::string& source) {
  CHtmlPack pack(source);
  EXPECT_TRUE(pack.Parse(kHtmlParseTags));
  std::vector<CHtmlToken> out;
  bool in_body = false;
  for (const CHtmlToken& token : pack) {
    if (token.tagCode == kHtmlTagBody) {
      in_body = (token.flags & kHtmlFlagEndTag) == 0;
      continue;
    }
    if (in_body && token.IsStartTag()) out.push_back(token);
  }
  return out;
}

TEST(AddIds, EveryWrittenBodyElementGetsOneAndNoOtherByteChanges) {
  ScratchDir dir;
  const std::string path = dir.CopyFixture("ids.html");
  const std::string original = Fixture("ids.html");
  ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  const std::string result = ReadBytes(path);

  EXPECT_EQ(std::regex_replace(result, kAddedId, ""), original);

  const std::vector<CHtmlToken> tags = BodyStartTags(result);
  ASSERT_FALSE(tags.empty());
  std::set<std::wstring> ids;
  int added = 0;
  for (const CHtmlToken& tag : tags) {
    EXPECT_TRUE(tag.HasAttribute(L"id"))
        << "<" << std::string(tag.tagName.begin(), tag.tagName.end());
    const std::wstring id = tag.GetAttribute(L"id");
    if (id.rfind(L"vz-", 0) == 0) ++added;
    if (!id.empty()) {
      EXPECT_TRUE(ids.insert(id).second) << "ids are unique";
    }
  }
  // h1 b i div br br img table tr td script P ul li svg rect template em; not
  // the kept ones, the empty id, tbody, the copy of <i> or the stray "</p>".
  EXPECT_EQ(added, 18);
  const auto count = [&](const std::regex& re) {
    return std::distance(std::sregex_iterator(result.begin(), result.end(), re),
                         std::sregex_iterator());
  };
  EXPECT_EQ(count(std::regex("<P id=\"vz-[0-9a-f]{12}\" CLASS=upper>")), 1);
  EXPECT_EQ(count(std::regex("<br id=\"vz-[0-9a-f]{12}\"/>")), 1);
  EXPECT_EQ(count(std::regex("<i id=")), 1) << "the re-opened copy of <i> shares its tag";
  EXPECT_EQ(count(std::regex("<tbody")), 0);
  EXPECT_EQ(count(std::regex("<body id=")), 0) << "the body itself is left alone";
  EXPECT_NE(result.find("<meta name=\"x\" id=\"head-meta\">"), std::string::npos);
  EXPECT_NE(result.find("<li id=\"\">two"), std::string::npos);
  EXPECT_NE(result.find("document.write(\"<span>\")"), std::string::npos);
}

TEST(AddIds, SecondRunChangesNothingAndDoesNotRewrite) {
  ScratchDir dir;
  const std::string path = dir.CopyFixture("ids.html");
  ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  const std::string once = ReadBytes(path);
  const ino_t inode = InodeOf(path);
  ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  EXPECT_EQ(ReadBytes(path), once);
  EXPECT_EQ(InodeOf(path), inode) << "the file was not replaced";
}

TEST(AddIds, NewIdsAvoidEveryIdAlreadyInTheFile) {
  ScratchDir dir;
  const std::string path = dir.File("page.html");
  WriteBytes(path, "<head><meta id=\"vz-000000000000\"></head><body><p>a</p><p>b</p>");
  ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  const std::vector<CHtmlToken> tags = BodyStartTags(ReadBytes(path));
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_NE(tags[0].GetAttribute(L"id"), tags[1].GetAttribute(L"id"));
  EXPECT_NE(tags[0].GetAttribute(L"id"), L"vz-000000000000");
}

TEST(AddIds, FailsWithoutTouchingWhatItCannotEdit) {
  ScratchDir dir;
  EXPECT_FALSE(ZUREDID::AddIDsToHTMLElements(Wide(dir.File("missing.html"))));
  const std::string utf16("\xFF\xFE<\0p\0>\0", 8);
  const std::string path = dir.File("utf16.html");
  WriteBytes(path, utf16);
  EXPECT_FALSE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  EXPECT_EQ(ReadBytes(path), utf16);
}

// Where more than three equal formatting elements stand open at once, the
// parser forgets the earliest of them and re-opens only the last three; ids
// would make them unequal and move text into other elements. Elements of
// such a kind get no id, every other one does, and the document reads as
// before: the same text, with the same bookmarks.
TEST(AddIds, MisnestedFormattingElementsReadAsBefore) {
  struct Case {
    std::string html;
    int added;  // ids the file gains
  };
  const Case cases[] = {
      // Four <b> open, then foreign content in the one re-opened: not the
      // elements without ids, only <math> gets one.
      {std::string("<b><b><b><b></b></b></b><math></b>\0", 35), 1},
      {"<table><b><i><p><i><i><i></b></p>\n<t>t", 4},  // table b p t, no i
      {"<b><i><m><r><p.><p>><i><i><i></b><p>p", 6},    // b m r p. p p, no i
      {"<p><b>1</b><b>2</b><b>3</b><b>4</b></p>", 5},  // never open at once
      {"<b><b><b><b>x", 4},                            // open, never re-opened
      {"<i class=a><i><i><i><i></i></i></i><p>y", 6},  // i classes differ: all
      // The fourth <b> written right after an empty end tag "</>", which the
      // parser ignores: it counts with the others, so none gets an id.
      {"<p><b></><b><b><b><p>T", 2},           // p p
      {"<p>a</><i>b</></><span>c</><b>d", 4},  // p i span b
  };
  ScratchDir dir;
  const std::string path = dir.File("misnested.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    WriteBytes(path, c.html);
    ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
    const std::string result = ReadBytes(path);
    EXPECT_EQ(std::regex_replace(result, kAddedId, ""), c.html);
    EXPECT_EQ(std::distance(std::sregex_iterator(result.begin(), result.end(), kAddedId),
                            std::sregex_iterator()),
              c.added);
    ZUREDID::CDocumentText before;
    ZUREDID::CDocumentText after;
    ASSERT_TRUE(before.Load(c.html));
    ASSERT_TRUE(after.Load(result));
    EXPECT_EQ(after.Text(), before.Text());
    ASSERT_EQ(after.Runs().size(), before.Runs().size());
    for (std::size_t i = 0; i < before.Runs().size(); ++i) {
      EXPECT_EQ(after.Runs()[i].path, before.Runs()[i].path);
    }
    ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
    EXPECT_EQ(ReadBytes(path), result) << "a second run adds nothing";
  }
}

TEST(DeleteInstructions, RemovesEveryInstructionAndNothingElse) {
  ScratchDir dir;
  const std::string path = dir.CopyFixture("pi.html");
  ASSERT_TRUE(ZUREDID::DeleteAllPIComments(Wide(path)));
  EXPECT_EQ(ReadBytes(path), Fixture("pi.expected.html"));

  const ino_t inode = InodeOf(path);
  ASSERT_TRUE(ZUREDID::DeleteAllPIComments(Wide(path)));
  EXPECT_EQ(ReadBytes(path), Fixture("pi.expected.html"));
  EXPECT_EQ(InodeOf(path), inode) << "nothing left to remove: not rewritten";
}

// Each instruction goes with the extent the parser gives it (up to its first
// ">"), and the text around it stays as it read: where the cut would join its
// neighbours into markup, a character reference or one line end, an empty
// comment keeps them apart.
TEST(DeleteInstructions, KeepsTheTextContentAsTheParserReadIt) {
  const struct {
    const char* html;
    const char* expected;
  } kCases[] = {
      {"<p>1 <? 2 > 3 ?> 4</p>", "<p>1  3 ?> 4</p>"},
      {"keep<?>?> this", "keep?> this"},
      {"a<<?x?>b>c", "a<<!---->b>c"},
      {"&am<?x?>p;", "&am<!---->p;"},
      {"&amp<?x?>;", "&amp<!---->;"},
      {"&#6<?x?>5;", "&#6<!---->5;"},
      {"a<</?x?>p>", "a<</?x?>p>"},
      {"x<<?a?><?b?>/p>y", "x<<!---->/p>y"},
      {"a\r<?x?>\nb", "a\r<!---->\nb"},
      {"<p>a<?x?>b &amp;<?y?> c<?z?>< d</p>", "<p>ab &amp; c< d</p>"},
      {"<pre><?x?>\nline</pre>", "<pre><!---->\nline</pre>"},
      {"<table> <?x?>a</table>", "<table> <!---->a</table>"},
      {"\xC3<?x?>\xA9 two", "\xC3<!---->\xA9 two"},
      {"\xFF<?x?>\xFE<p>x</p>", "\xFF<!---->\xFE<p>x</p>"},
      {"<?x?>\xFF\xFE<p>x</p>", "<!---->\xFF\xFE<p>x</p>"},
  };
  ScratchDir dir;
  const std::string path = dir.File("cases.html");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.html);
    WriteBytes(path, c.html);
    ASSERT_TRUE(ZUREDID::DeleteAllPIComments(Wide(path)));
    const std::string result = ReadBytes(path);
    EXPECT_EQ(result, c.expected);
    ZUREDID::CDocumentText before;
    ZUREDID::CDocumentText after;
    ASSERT_TRUE(before.Load(c.html));
    ASSERT_TRUE(after.Load(result));
    EXPECT_EQ(after.Text(), before.Text());
    EXPECT_TRUE(after.Instructions().empty());
  }
}

TEST(DeleteInstructions, WorksWithBackslashPathsAndReportsMissingFiles) {
  ScratchDir dir;
  const std::string path = dir.File("p.html");
  WriteBytes(path, "\xEF\xBB\xBF<p>a<?x?>b</p><?open");
  ASSERT_TRUE(ZUREDID::DeleteAllPIComments(Wide(dir.path() + "\\p.html")));
  EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF<p>ab</p><?open") << "an unclosed one stays";
  EXPECT_FALSE(ZUREDID::DeleteAllPIComments(Wide(dir.File("missing.html"))));
}

TEST(AddIds, DeeplyNestedDocumentsAreWalkedWithoutRecursion) {
  ScratchDir dir;
  const std::string path = dir.File("deep.html");
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<div>";
  html += "x";
  WriteBytes(path, html);
  ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
  const std::string result = ReadBytes(path);
  EXPECT_EQ(std::regex_replace(result, kAddedId, ""), html);
  EXPECT_EQ(std::distance(std::sregex_iterator(result.begin(), result.end(), kAddedId),
                          std::sregex_iterator()),
            5000);
  ZUREDID::CDocumentText text;
  EXPECT_FALSE(text.Load(result)) << "deeper than bookmark paths are kept for";
}

}  // namespace
