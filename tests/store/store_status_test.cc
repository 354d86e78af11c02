// The store's internal steps answer with the failure of the step that failed,
// its kind the same as the one recorded for the thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/store_edits.h"
#include "store/store_io.h"
#include "store/store_lock.h"
#include "store/store_test_util.h"

namespace {

using Code = fw::Status::Code;
using Kind = rs::cache::StoreFailure::Kind;
using vz_test::J;
using web::json::value;

// Adds nothing to the shared fixture: each test gets its own empty folder, and the store file
// exists only once a step or the test writes it. The tests compare two reports of one failure, the
// returned status and the thread's record, so the record is cleared before each call under test.
class StoreStatusTest : public vz_test::StoreFixture {};

// Where a step works: the store's path, its file's name, and a folder
// outside the store's.
struct Place {
  // The same file twice: wide for the store's functions, narrow in `file` for the test's own
  // writes and std::filesystem.
  std::wstring path;
  std::string file;
  std::string outside;
};

// Each case starts from no store file and a cleared record, runs one step, then checks the
// returned code and number against the recorded kind.
TEST_F(StoreStatusTest, EachFailedStepAnswersItsOwnFailure) {
  struct Case {
    const char* name;
    Code code;
    Kind kind;
    // The errno expected in the status, or 0 where no system call failed, as with text that was
    // read well but does not parse.
    int number;
    // Builds whatever damage it needs, then returns the step's status. A fault it installs ends
    // with the lambda, so no case passes one on to the next.
    std::function<fw::Status(const Place& at)> step;
  };
  const std::vector<Case> cases = {
      {"missing store", Code::kReadError, Kind::kRead, ENOENT,
       [](const Place& t) {
         // Nothing is written first: the loop has removed the store, which is where ENOENT comes
         // from.
         std::string text;
         return rs::cache::internal::LoadText(t.path, kStoreReadLoadFlags, &text);
       }},
      {"store that is not JSON", Code::kCorruption, Kind::kNotJson, 0,
       [](const Place& t) {
         vz_test::WriteBytes(t.file, R"({"reviews":[)");
         return rs::cache::internal::LoadDocument(t.path, kStoreReadLoadFlags).status();
       }},
      {"unreadable store", Code::kReadError, Kind::kRead, EIO,
       [](const Place& t) {
         // The text is valid JSON, so only the injected fault can make this load fail.
         vz_test::WriteBytes(t.file, R"({"reviews":[]})");
         auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
         fs->FailNth(fw::FaultInjectingFileSystem::Op::kOpen, 1, EIO);
         // Stays installed until the lambda returns; the return expression is evaluated before it
         // is destroyed, so the load meets the fault.
         const fw::ScopedFileSystem installed(fs);
         // The load fails first: the parse never runs.
         return rs::cache::internal::LoadDocument(t.path, kStoreReadLoadFlags).status();
       }},
      {"value that cannot be read back", Code::kInvalidArgument, Kind::kUnwritable, 0,
       [](const Place& t) {
         value doc = value::object();
         // JSON has no form for NaN, so the document can be built in memory but its text would not
         // parse.
         doc["reviews"] = value::number(std::nan(""));
         return rs::cache::internal::WriteDocument(t.path, kStoreRewriteOpenFlags, doc);
       }},
      {"link out of the folder", Code::kRefused, Kind::kLinkOutside, 0,
       [](const Place& t) {
         const std::string outside = t.outside + "/elsewhere.json";
         // The target really exists, so the refusal is about where the link leads and not about a
         // dangling link.
         vz_test::WriteBytes(outside, "{}");
         // Throws if the name is taken, so it relies on the loop having removed the store.
         std::filesystem::create_symlink(outside, t.file);
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
      {"failed rename", Code::kWriteError, Kind::kWrite, EIO,
       [](const Place& t) {
         auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
         fs->FailNth(fw::FaultInjectingFileSystem::Op::kRename, 1, EIO);
         const fw::ScopedFileSystem installed(fs);
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
      {"lock file that cannot be made", Code::kBusy, Kind::kLock, EIO,
       [](const Place& t) {
         auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
         // The lock file has an operation of its own, so this fault is counted apart from the
         // kOpen faults used above.
         fs->FailNth(fw::FaultInjectingFileSystem::Op::kOpenLock, 1, EIO);
         const fw::ScopedFileSystem installed(fs);
         // The lock fails first: nothing after it runs or replaces its failure.
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
  };
  // Must outlive the loop: its folder is deleted with it, and `place` holds only the path as a
  // string.
  const vz_test::TempDir outside;
  const Place place{path(), file(), outside.str()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Does nothing when the file is absent, and removes a symlink itself, not its target, so the
    // link case leaves nothing behind for the next one.
    std::filesystem::remove(file());
    rs::cache::ClearStoreFailure();
    const fw::Status status = c.step(place);
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_EQ(status.number(), c.number);
    EXPECT_NE(status.message().find("vuvuzaZedod.json"), std::string::npos) << status.message();
    EXPECT_EQ(rs::cache::LastStoreFailure().kind, c.kind);
  }

  // A step that succeeds answers success and leaves the record alone.
  std::filesystem::remove(file());
  rs::cache::ClearStoreFailure();
  EXPECT_TRUE(
      rs::cache::internal::WriteStoreText(path(), kStoreRewriteOpenFlags, R"({"reviews":[]})")
          .ok());
  std::string text;
  EXPECT_TRUE(rs::cache::internal::LoadText(path(), kStoreReadLoadFlags, &text).ok());
  EXPECT_EQ(text, R"({"reviews":[]})");
  // The record was cleared once, before the write, so kNone here covers both the write and the
  // load.
  EXPECT_EQ(rs::cache::LastStoreFailure().kind, Kind::kNone);
}

TEST_F(StoreStatusTest, TheParseAnswersItsFailureAndNeverThrows) {
  // The parser's own words for the text are what the failure carries.
  const std::string text = R"({"reviews":[1,)";
  // Taken from the parser at run time, so the test does not depend on the exact wording of its
  // messages.
  std::string words;
  value unused;
  ASSERT_FALSE(fw::ParseJson(text, &unused, &words));
  rs::cache::ClearStoreFailure();
  fw::Result<value> parsed = rs::cache::internal::ParseDocument(path(), text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status().code(), Code::kCorruption);
  EXPECT_NE(parsed.status().message().find(words), std::string::npos) << parsed.status().message();
  EXPECT_EQ(rs::cache::LastStoreFailure().kind, Kind::kNotJson);
  // The record's detail is exactly the parser's words, while the status message need only contain
  // them.
  EXPECT_EQ(rs::cache::LastStoreFailure().detail, fw::FromUtf8(words));

  rs::cache::ClearStoreFailure();
  parsed = rs::cache::internal::ParseDocument(path(), "");
  EXPECT_EQ(parsed.status().code(), Code::kCorruption);
  EXPECT_EQ(rs::cache::LastStoreFailure().detail, L"the file is empty");

  // A top level that is not an object is recorded, and still given: the
  // callers' own member access refuses it where it must.
  rs::cache::ClearStoreFailure();
  parsed = rs::cache::internal::ParseDocument(path(), "[1]");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), J("[1]"));
  EXPECT_EQ(rs::cache::LastStoreFailure().kind, Kind::kNotJson);

  // Needed even though the last parse answered ok: it left kNotJson in the record.
  rs::cache::ClearStoreFailure();
  parsed = rs::cache::internal::ParseDocument(path(), R"({"reviews":[]})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), J(R"({"reviews":[]})"));
  EXPECT_EQ(rs::cache::LastStoreFailure().kind, Kind::kNone);
}

// Every store operation on a store it cannot read or parse gives its failure
// answer, leaves the file as it was, and the thread's record holds the first
// cause: the failed read's errno, or the parser's words.
TEST_F(StoreStatusTest, EveryOperationOnABadStoreRecordsTheFirstCause) {
  using rs::cache::Element;
  // This and `reply` are captured by reference in the operations below, so they must live as long
  // as that list. The ids i9 and c9 are not in the healthy store, so a write that went through
  // would change its bytes.
  const value item = vz_test::ServiceReviewItem("i9", "a9");
  const value reply = J(R"({"id":"c9","text":"t","dirty":true})");
  struct Operation {
    const char* name;
    // Reads the store once: a single injected read failure fails it.
    bool reads_once;
    std::function<bool(const std::wstring& path)> run;  // true when it succeeded
  };
  const std::vector<Operation> operations = {
      {"ReadJSONFile", true,
       [](const std::wstring& p) {
         value out;
         return rs::cache::ReadJSONFile(p, Element::ReviewItems, &out);
       }},
      {"ReadParam", true,
       [](const std::wstring& p) {
         value out;
         return rs::cache::ReadParam(p, Element::Annotations, {L"a1", L"text"}, &out);
       }},
      {"WriteParam", true,
       [](const std::wstring& p) {
         // Differs from the stored text "Fix this", so a write that got through would show in the
         // byte comparison.
         return rs::cache::WriteParam(p, Element::Annotations, {L"a1", L"text"},
                                      value::string("changed"));
       }},
      {"DumpJSONFile", true,
       [](const std::wstring& p) {
         // Replaces a whole element but still has to read the document, whose other members it
         // keeps; a bad store therefore fails it too.
         return rs::cache::DumpJSONFile(p, Element::Reviews, value::array());
       }},
      {"AddItem", true,
       [&item](const std::wstring& p) {
         return rs::cache::AddItem(p, Element::ReviewItems, L"id", item);
       }},
      {"AddComment", true,
       [&reply](const std::wstring& p) { return rs::cache::AddComment(p, L"a1", reply); }},
      {"ResolveStoredAnnotation", true,
       [](const std::wstring& p) { return rs::cache::ResolveStoredAnnotation(p, L"a1"); }},
      {"ReadElementText", true,
       [](const std::wstring& p) {
         std::string text;
         return rs::cache::ReadElementText(p, Element::ReviewItems, &text);
       }},
      {"ReadElementTexts", true,
       [](const std::wstring& p) {
         std::vector<std::string> texts;
         return rs::cache::ReadElementTexts(p, {Element::ReviewItems, Element::Reviews}, &texts);
       }},
      {"ReadReviewItemsWithTexts", true,
       [](const std::wstring& p) {
         value items;
         std::string items_text;
         std::string reviews_text;
         return rs::cache::ReadReviewItemsWithTexts(p, &items, &items_text, &reviews_text);
       }},
      {"ReadNodesHolding", true,
       [](const std::wstring& p) {
         value out;
         return rs::cache::ReadNodesHolding(p, Element::ReviewItems, "\"dirty\":true", &out);
       }},
      // After a failed read of the batch the items go one by one, each
      // reading again.
      {"AddItems", false,
       [&item](const std::wstring& p) {
         value items = value::array();
         items[0] = item;
         const std::vector<bool> stored =
             rs::cache::AddItems(p, Element::ReviewItems, L"id", items);
         // One item went in, so the only failing answer is a single false; {true} or a list of
         // another length counts as success and fails the test.
         return stored != std::vector<bool>{false};
       }},
  };
  struct Damage {
    const char* name;
    std::string bytes;
    // Whether the first open is made to fail; the bytes on disk are then healthy.
    bool fail_read;
    Kind kind;
    int os_error;
  };
  value healthy = value::object();
  healthy["reviews"] = value::array();
  healthy["review_items"] = value::array();
  // Holds a1, the annotation the operations name, so under "read fails" the injected fault is the
  // only reason for them to fail.
  healthy["review_items"][0] = vz_test::ServiceReviewItem("i1", "a1");
  const std::string store = healthy.serialize();
  const std::vector<Damage> damages = {
      {"empty", "", false, Kind::kNotJson, 0},
      {"not JSON", "not json", false, Kind::kNotJson, 0},
      {"cut short", store.substr(0, store.size() / 2), false, Kind::kNotJson, 0},
      {"read fails", store, true, Kind::kRead, EIO},
  };
  for (const Damage& d : damages) {
    // Stays empty for the read failure, whose cause is carried by osError instead.
    std::wstring detail;
    if (d.kind == Kind::kNotJson) {
      std::string words;
      value unused;
      ASSERT_FALSE(fw::ParseJson(d.bytes, &unused, &words));
      // Empty text is recorded with a fixed phrase, not with the parser's words.
      detail = d.bytes.empty() ? L"the file is empty" : fw::FromUtf8(words);
    }
    for (const Operation& op : operations) {
      // Only the first open fails, so AddItems would succeed on its second read. With 12
      // operations and 4 damages, 47 of the 48 pairs run.
      if (d.fail_read && !op.reads_once) continue;
      SCOPED_TRACE(std::string(d.name) + ", " + op.name);
      // Written before the faulty file system is installed, so the first open it counts belongs to
      // the operation.
      Put(d.bytes);
      rs::cache::ClearStoreFailure();
      // New for each operation, because the fault is tied to a count of opens; for the other
      // damages it is installed with no fault set.
      auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
      if (d.fail_read) fs->FailNth(fw::FaultInjectingFileSystem::Op::kOpen, 1, EIO);
      bool succeeded = true;
      {
        // The inner block takes the faulty file system away again before the store's bytes are
        // read back below.
        const fw::ScopedFileSystem installed(fs);
        succeeded = op.run(path());
      }
      EXPECT_FALSE(succeeded);
      // Holds for the writing operations too: a store that could not be read or parsed must not be
      // replaced by a fresh one.
      EXPECT_EQ(Bytes(), d.bytes);
      const rs::cache::StoreFailure failure = rs::cache::LastStoreFailure();
      EXPECT_EQ(failure.kind, d.kind);
      EXPECT_EQ(failure.osError, d.os_error);
      EXPECT_EQ(failure.detail, detail);
      EXPECT_EQ(failure.path, path());
    }
  }
}

}  // namespace
