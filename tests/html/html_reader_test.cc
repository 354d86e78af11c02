/*
 * Checks how markup becomes a list of tokens that know their place in the source, and how files
 * are read and replaced on disk. CHtmlPack takes a string or an opened CHtmlFileEx, and its Parse
 * builds the tree and the tokens; tests then walk them and cut the source at the recorded offsets
 * to prove that these are exact. Flags separate tags written in the file from end tags and from
 * elements the parser made up. Later tests cover refused input, memory, moves and atomic writes.
 */
#include "platform/utility/html_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "html/html_test_util.h"

namespace {

using html_test::Fixture;
using html_test::ReadBytes;
using html_test::ScratchDir;
using html_test::Wide;
using html_test::WriteBytes;

// The pointers refer to tokens inside the pack, so it has to stay alive and must not be parsed
// again while they are in use. IsStartTag leaves out end tags and tags the parser made up.
std::vector<const CHtmlToken*> StartTags(const CHtmlPack& pack, int code) {
  std::vector<const CHtmlToken*> out;
  for (const CHtmlToken& token : pack) {
    if (token.IsStartTag() && token.tagCode == code) out.push_back(&token);
  }
  return out;
}

TEST(HtmlTagCodes, ImgIsFixedAndTheTableIsSortedAndUnique) {
  // The number is spelled out because callers may compare with the literal, as the gatherer test
  // below does; adding names to the table must not shift it.
  EXPECT_EQ(kHtmlTagImg, 131600);
  EXPECT_EQ(HtmlTagCode("img"), 131600);
  const auto begin = std::begin(kHtmlTagNames);
  const auto end = std::end(kHtmlTagNames);
  EXPECT_TRUE(std::is_sorted(begin, end));
  // adjacent_find compares neighbours only, so it proves there are no duplicates because the table
  // is sorted.
  EXPECT_EQ(std::adjacent_find(begin, end), end);
  EXPECT_EQ(HtmlTagCode("custom-box"), kHtmlTagUnknown);
  EXPECT_NE(kHtmlTagLink, kHtmlTagUnknown);
  EXPECT_EQ(HtmlTagCode("IMG"), kHtmlTagUnknown) << "codes are looked up by lower-case name";
}

// What a reference gatherer sees: start tags only, images by tag code,
// stylesheets by rel, nothing from scripts, comments or textareas.
TEST(HtmlReader, FindsImagesAndStylesheetsTheWayAGathererWalksTokens) {
  CHtmlFileEx file;
  ASSERT_TRUE(file.Open(Wide(html_test::FixturePath("references.html"))));
  CHtmlPack pack(file);
  ASSERT_TRUE(pack.Parse(1));
  std::vector<std::wstring> images;
  std::vector<std::wstring> sheets;
  for (const CHtmlToken& token : pack) {
    ASSERT_EQ(token.kind, kHtmlTokenTag) << "flag 1 keeps tags only";
    // One bit covers both end tags and elements with no tag in the file, so a walker needs just
    // this test to see written start tags.
    if ((token.flags & kHtmlFlagSkip) != 0) continue;
    if (token.tagCode == 131600) {
      images.push_back(token.GetAttribute(L"src"));
    } else if (token.tagName == L"link") {
      // Attribute names are found in any letter case, here "REL" and "Href". Values come back as
      // written, so rel is lowered before the comparison.
      std::wstring rel = token.GetAttribute(L"REL");
      std::transform(rel.begin(), rel.end(), rel.begin(), ::towlower);
      if (rel == L"stylesheet") sheets.push_back(token.GetAttribute(L"Href"));
    }
  }
  EXPECT_EQ(images,
            (std::vector<std::wstring>{L"img/logo.png", L"img/cell.png", L"img/legacy.png"}));
  EXPECT_EQ(sheets, (std::vector<std::wstring>{L"css/site.css", L"css/print.css"}));
}

TEST(HtmlReader, FlagsTellWrittenStartTagsFromEndTagsAndMadeUpOnes) {
  const std::string source = Fixture("references.html");
  CHtmlPack pack(source);
  ASSERT_TRUE(pack.Parse(kHtmlParseTags));

  const auto tbody = StartTags(pack, HtmlTagCode("tbody"));
  EXPECT_TRUE(tbody.empty()) << "the implied tbody is not a start tag of the file";
  const auto implied = std::find_if(pack.begin(), pack.end(), [](const CHtmlToken& t) {
    return t.tagName == L"tbody" && (t.flags & kHtmlFlagEndTag) == 0;
  });
  ASSERT_NE(implied, pack.end());
  // Both bits must be set: implied says why the tag is not in the file, skip tells walkers to pass
  // over it. It has no source text, hence the length of 0.
  EXPECT_EQ(implied->flags & (kHtmlFlagImplied | kHtmlFlagSkip), kHtmlFlagImplied | kHtmlFlagSkip);
  EXPECT_EQ(implied->sourceLength, 0u);

  int end_tags = 0;
  for (const CHtmlToken& token : pack) {
    if ((token.flags & kHtmlFlagEndTag) == 0) continue;
    ++end_tags;
    EXPECT_NE(token.flags & kHtmlFlagSkip, 0) << "end tags are skipped";
    EXPECT_NE(token.tagCode, kHtmlTagImg) << "void elements have no end token";
  }
  EXPECT_GT(end_tags, 5);

  const auto images = StartTags(pack, kHtmlTagImg);
  ASSERT_EQ(images.size(), 3u);
  const CHtmlToken& logo = *images[0];
  // Offset and length cover the whole tag from "<" to ">", in the letter case of the file,
  // although tagName is lower case.
  EXPECT_EQ(source.substr(logo.sourceOffset, logo.sourceLength),
            "<IMG SRC=\"img/logo.png\" alt=\"Logo\"/>");
  EXPECT_NE(logo.flags & kHtmlFlagSelfClosing, 0);
  const CHtmlAttribute* src = logo.FindAttribute(L"src");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->name, L"src");
  // The value's place leaves out the quotes, so the bytes there can be replaced without touching
  // them.
  EXPECT_EQ(source.substr(src->valueOffset, src->valueLength), "img/logo.png");
  EXPECT_EQ(source.substr(src->nameOffset, 3), "SRC");
  EXPECT_EQ(logo.line, 13u);
  EXPECT_EQ(images[2]->tagName, L"img") << "<image> is read as img";

  const auto custom = std::find_if(pack.begin(), pack.end(),
                                   [](const CHtmlToken& t) { return t.tagName == L"custom-box"; });
  ASSERT_NE(custom, pack.end());
  EXPECT_EQ(custom->tagCode, kHtmlTagUnknown);
  EXPECT_EQ(custom->GetAttribute(L"data-x"), L"1");
  // GetAttribute gives an empty string for an absent name; FindAttribute returns a pointer that
  // can be tested for null instead.
  EXPECT_EQ(custom->GetAttribute(L"missing"), L"");
  const auto circle = std::find_if(pack.begin(), pack.end(),
                                   [](const CHtmlToken& t) { return t.tagName == L"circle"; });
  ASSERT_NE(circle, pack.end());
  EXPECT_NE(circle->flags & kHtmlFlagForeign, 0);
}

TEST(HtmlReader, RecoveryCopiesAndStrayEndTagsAreMadeUp) {
  // The </b> closes over the open <i>, so the parser opens a second i element to hold "z". The
  // last </p> has no open paragraph and produces an empty one. Neither element has a start tag in
  // the source.
  CHtmlPack pack(std::string("<body><b>x<i>y</b>z</i></p>"));
  ASSERT_TRUE(pack.Parse(kHtmlParseTags));
  std::vector<int> i_flags;
  std::vector<int> p_flags;
  for (const CHtmlToken& token : pack) {
    if ((token.flags & kHtmlFlagEndTag) != 0) continue;
    if (token.tagName == L"i") i_flags.push_back(token.flags);
    if (token.tagName == L"p") p_flags.push_back(token.flags);
  }
  ASSERT_EQ(i_flags.size(), 2u);
  EXPECT_EQ(i_flags[0] & kHtmlFlagSkip, 0) << "the written <i>";
  EXPECT_NE(i_flags[1] & kHtmlFlagSkip, 0) << "the copy the parser re-opened";
  ASSERT_EQ(p_flags.size(), 1u);
  EXPECT_NE(p_flags[0] & kHtmlFlagSkip, 0) << "\"</p>\" made into an element";
}

// The parser ignores an empty end tag "</>" but keeps it at the front of the
// tag written right after it; that tag is still the file's own.
TEST(HtmlReader, StartTagAfterAnEmptyEndTagIsWrittenWithItsOwnPlace) {
  // The first tag follows one "</>" and the second follows two. Cutting the source at the offsets
  // must give the tags alone, without those characters in front.
  const std::string source = "<p>a</><b>x</></><custom-box data-x=1>y";
  CHtmlPack pack(source);
  ASSERT_TRUE(pack.Parse(kHtmlParseTags));
  std::vector<std::string> written;
  std::vector<std::wstring> names;
  for (const CHtmlToken& token : pack) {
    if (!token.IsStartTag()) continue;
    written.push_back(source.substr(token.sourceOffset, token.sourceLength));
    names.push_back(token.tagName);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"<p>", "<b>", "<custom-box data-x=1>"}));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"p", L"b", L"custom-box"}));
}

TEST(HtmlReader, AllTokenKindsInDocumentOrder) {
  const std::string source = "<!DOCTYPE html><p>a &amp; b<!-- note --><?pi x?></p>";
  CHtmlPack pack(source);
  ASSERT_TRUE(pack.Parse(kHtmlParseAll));
  std::vector<int> kinds;
  // Kind 4 is the doctype, 2 a tag, 1 text and 3 a comment or an instruction. html, head and body
  // are not written here but still appear, as start and end tokens.
  for (const CHtmlToken& token : pack) kinds.push_back(token.kind);
  // doctype, html head /head body p, text, comment, pi, /p /body /html
  const std::vector<int> expected = {4, 2, 2, 2, 2, 2, 1, 3, 3, 2, 2, 2};
  EXPECT_EQ(kinds, expected);
  const CHtmlToken& text = pack.Tokens()[6];
  EXPECT_EQ(text.text, L"a & b");
  // The text is decoded to 5 characters, while its place covers the 9 bytes as written.
  EXPECT_EQ(source.substr(text.sourceOffset, text.sourceLength), "a &amp; b");
  EXPECT_EQ(pack.Tokens()[7].flags & kHtmlFlagInstruction, 0);
  // HTML parsing turns "<?pi x?>" into a comment, so both tokens have kind 3 and this flag alone
  // tells them apart.
  EXPECT_NE(pack.Tokens()[8].flags & kHtmlFlagInstruction, 0);
  EXPECT_EQ(pack.Tokens()[0].text, L"html");
  EXPECT_EQ(pack.Tokens()[5].depth, 2) << "p inside body inside html";
}

TEST(HtmlReader, ByteOrderMarksAndBadInput) {
  const std::string with_mark = "\xEF\xBB\xBF<p>x</p>";
  CHtmlPack utf8(with_mark);
  ASSERT_TRUE(utf8.Parse());
  EXPECT_EQ(utf8.InputOffset(), 3u);
  const auto p = StartTags(utf8, HtmlTagCode("p"));
  ASSERT_EQ(p.size(), 1u);
  // Offsets count from the start of the file, mark included, so "<p>" is found at 3 in the full
  // string.
  EXPECT_EQ(with_mark.substr(p[0]->sourceOffset, p[0]->sourceLength), "<p>");
  for (const CHtmlToken& token : utf8) {
    EXPECT_EQ(token.text.find(L'\xFEFF'), std::wstring::npos) << "the mark is not text";
  }

  // The length is given because the text holds zero bytes; without it the string would end at the
  // first one.
  EXPECT_FALSE(CHtmlPack(std::string("\xFF\xFE<\0p\0>\0", 8)).Parse()) << "UTF-16 LE";
  EXPECT_FALSE(CHtmlPack(std::string("\xFE\xFF\0<\0p", 6)).Parse()) << "UTF-16 BE";
  EXPECT_FALSE(CHtmlPack().Parse()) << "nothing to parse";
  EXPECT_FALSE(CHtmlPack(CHtmlFileEx()).Parse()) << "a closed file";
  // The braces matter: with std::string() this line would declare a function. An empty source
  // parses, whereas a pack that was given no source does not.
  CHtmlPack empty(std::string{});
  EXPECT_TRUE(empty.Parse()) << "an empty file is an empty document";
}

// The parser library stops the process on a CDATA section that an HTML
// insertion mode reads inside a table; such a text is refused, and the
// process goes on. CDATA where the library handles it still parses.
TEST(HtmlReader, RefusesTheCdataTheParserLibraryWouldStopOn) {
  struct Case {
    const char* source;
    bool parses;
  };
  // The first three put the section inside svg or math elements that take HTML content, within a
  // table or template. In the fourth it stands directly in <svg>, in the fifth after </title>, and
  // in the sixth inside a table cell, where table modes no longer apply. Upper-case names check
  // that letter case does not matter.
  for (const Case& c : {Case{"<table><svg><title><![CDATA[z]]>D", false},
                        Case{"<TEMPLATE><tr><svg><desc><![CDATA[z]]>D", false},
                        Case{"<table><colgroup><math><MTEXT><![CDATA[z]]>D", false},
                        Case{"<table><svg><![CDATA[z]]>D", true},
                        Case{"<table><svg><title></title></svg><![CDATA[z]]>D", true},
                        Case{"<p>a<table><tr><td><math><mi><![CDATA[z]]>D</math>", true},
                        Case{"<p><svg><style><![CDATA[a>b]]></style></svg>x</p>", true},
                        Case{"<p>plain <![CDATA[ in HTML is a bogus comment ]]></p>", true}}) {
    SCOPED_TRACE(c.source);
    // Braces keep this a variable; with round brackets it would declare a function taking a
    // parameter c.source or be just as hard to read.
    CHtmlPack pack{std::string(c.source)};
    EXPECT_EQ(pack.Parse(), c.parses);
    EXPECT_EQ(pack.IsParsed(), c.parses);
  }
  // Every place where the library stops: each of a table's insertion modes,
  // each element of foreign content where HTML content may go.
  for (const char* context : {"<table>", "<table><tbody>", "<table><tr>", "<table><colgroup>",
                              "<template><tbody>", "<template><tr>"}) {
    for (const char* place : {"<svg><title>", "<svg><desc>", "<svg><foreignObject>", "<math><mi>",
                              "<math><mo>", "<math><mn>", "<math><ms>", "<math><mtext>",
                              "<math><annotation-xml encoding=\"text/html\">"}) {
      const std::string source = std::string(context) + place + "<![CDATA[z]]>D";
      SCOPED_TRACE(source);
      EXPECT_FALSE(CHtmlPack(source).Parse());
    }
  }
  CHtmlPack svg{std::string("<p><svg><style><![CDATA[a>b]]></style></svg>x</p>")};
  ASSERT_TRUE(svg.Parse());
  const bool hasCdataText = std::any_of(svg.begin(), svg.end(), [](const CHtmlToken& token) {
    return token.text.find(L"a>b") != std::wstring::npos;
  });
  EXPECT_TRUE(hasCdataText) << "the section's text is the style's content";
}

// The parser library keeps no block of a parse once the pack lets it go, also
// where its own release loses some (a DOCTYPE inside <noscript> in the
// head): with the leak checker on, this fails when one is lost.
TEST(HtmlReader, LeavesNoMemoryOfAParseBehind) {
  for (const char* source :
       {"<noscript><!DOCTYPE >", "<head><noscript><!DOCTYPE html PUBLIC \"a\">x", "<p>plain</p>"}) {
    SCOPED_TRACE(source);
    // With round brackets in place of the braces this would declare a function with a parameter
    // named source.
    CHtmlPack pack{std::string(source)};
    ASSERT_TRUE(pack.Parse());
    ASSERT_TRUE(pack.Parse()) << "a second parse drops the first";
    // The tree changes owner here, so it has to be released once, by the new pack.
    CHtmlPack moved = std::move(pack);
    EXPECT_TRUE(moved.IsParsed());
    EXPECT_GT(moved.GetCount(), 0U);
    // A new source drops the parse of the old one, whose offsets would no longer fit.
    moved.SetSource("<p>y</p>");
    EXPECT_FALSE(moved.IsParsed());
  }
}

// Every place the reader gives lies inside the text, also where the parser's
// own pieces do not: the attributes of the input it makes for "<isindex>"
// are its own strings, and an unquoted value with a reference before CR LF
// comes with a length that runs backwards.
TEST(HtmlReader, PlacesStayInsideTheTextWhereTheParsersPiecesDoNot) {
  for (const std::string& source : {std::string("<isindex>"), std::string("<div a=&amp;\r\n>x"),
                                    std::string("<p><div a=&amp;\r\nb>y</div>")}) {
    SCOPED_TRACE(source);
    CHtmlPack pack(source);
    ASSERT_TRUE(pack.Parse());
    for (const CHtmlToken& token : pack) {
      EXPECT_LE(token.sourceOffset + token.sourceLength, source.size());
      for (const CHtmlAttribute& attr : token.attributes) {
        EXPECT_LE(attr.nameOffset, source.size());
        EXPECT_LE(attr.valueOffset, source.size());
        // Written as a subtraction, since a length that ran backwards is a huge unsigned number,
        // and adding it to the offset could wrap round and pass.
        EXPECT_LE(attr.valueLength, source.size() - attr.valueOffset);
      }
    }
  }
}

TEST(HtmlReader, MovedPackKeepsItsTreeAndTokens) {
  // The 11 characters of such a string lie inside the string object, so moving it changes their
  // address. Offsets and tree must not depend on the old one; move construction and move
  // assignment are both tried.
  CHtmlPack first(std::string("<img src=a>"));  // short: fits a string's inline buffer
  ASSERT_TRUE(first.Parse());
  CHtmlPack second(std::move(first));
  CHtmlPack third;
  third = std::move(second);
  ASSERT_NE(third.Tree(), nullptr);
  const auto images = StartTags(third, kHtmlTagImg);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(third.Source().substr(images[0]->sourceOffset, images[0]->sourceLength), "<img src=a>");
}

TEST(HtmlFile, OpensWithEitherSeparatorAndRefusesWhatIsNotAFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  WriteBytes(dir.File("sub/page.html"), "<p>hi</p>");
  CHtmlFileEx file;
  EXPECT_TRUE(file.Open(Wide(dir.path() + "\\sub\\page.html")));
  EXPECT_EQ(file.Content(), "<p>hi</p>");
  // The same object was open on a good file before. A failed Open must leave it closed and not
  // still holding the earlier page.
  EXPECT_FALSE(file.Open(Wide(dir.File("missing.html"))));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Open(Wide(dir.File("sub"))));
  EXPECT_FALSE(file.Open(L""));
}

TEST(HtmlFile, AtomicWriteKeepsModeFollowsLinksAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string target = dir.File("page.html");
  WriteBytes(target, "old");
  // A mode of 0640 differs from the usual default of 0644, so a replacement file that did not take
  // over the mode would be noticed.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The link's target is relative and is resolved against the link's own folder, not the working
  // directory.
  ASSERT_EQ(symlink("page.html", dir.File("link.html").c_str()), 0);

  // The write goes through the link. Replacing the link itself would leave page.html with "old"
  // and turn link.html into a plain file.
  EXPECT_TRUE(CHtmlFileEx::WriteFileAtomically(Wide(dir.File("link.html")), "new"));
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.html"))) << "the link stays a link";
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_FALSE(CHtmlFileEx::WriteFileAtomically(Wide(dir.File("no/such/page.html")), "x"));
  EXPECT_FALSE(CHtmlFileEx::WriteFileAtomically(Wide(dir.path()), "x")) << "a folder";
  // Counted after the good write and both failed ones, so a temporary file left in the folder by
  // any of them raises the number.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2) << "page.html and link.html only";
}

}  // namespace
