// The host's editor as the component meets it on the bus: it answers
// "ED.SaveAsHTML", "ED.GetCommentsInFile" and "ED.GetCommentsInFiles" as it
// is told and records what it was asked. It registers itself for the
// commands it is made with, and only for those, so a test chooses which of
// the editor's exchanges it stands in for.
#ifndef VZ_TESTS_SUPPORT_TEST_EDITOR_H_
#define VZ_TESTS_SUPPORT_TEST_EDITOR_H_

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/test_env.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "platform/bus/command_manager.h"

namespace vz_test {

class TestEditor : public hsk::ICommandReceiver {
 public:
  explicit TestEditor(const std::vector<const wchar_t*>& commands) {
    hsk::CCommandManager* bus = hsk::CCommandManager::m_pGlobalInstance;
    for (const wchar_t* name : commands) {
      ids_.push_back(bus->GetCommandID(name));
      bus->Register(ids_.back(), this);
    }
  }
  ~TestEditor() override {
    for (const hsk::CCommandId& id : ids_)
      hsk::CCommandManager::m_pGlobalInstance->UnRegister(id, this);
  }
  TestEditor(const TestEditor&) = delete;
  TestEditor& operator=(const TestEditor&) = delete;

  int DoCommand(hsk::CCommandContext& context) override {
    const std::wstring name = context.GetCommandID().GetName();
    if (name == ed::command_names::SAVE_AS_HTML) return SaveAsHtml(context);
    if (name == ed::command_names::GET_COMMENTS_IN_FILE) return CommentsInFile(context);
    if (name == ed::command_names::GET_COMMENTS_IN_FILES) return CommentsInFiles(context);
    return 0;
  }
  int CanDoCommand(hsk::CCommandContext& context) override { return 1; }

  // "ED.SaveAsHTML": writes saveContent to saveFolder/saveRelative, answers
  // that file as the output text and reportedPath (when set) as the
  // document's path.
  int saveResult = 1;
  std::filesystem::path saveFolder;
  std::string saveRelative;
  std::string saveContent;
  std::optional<std::wstring> reportedPath;

  // "ED.GetCommentsInFile": answers these.
  int commentsResult = 1;
  std::vector<rs::Annotation> annotations;
  std::wstring text;
  bool flag = false;

  // "ED.GetCommentsInFiles": for each record reports the annotation ids
  // configured for its document path, and answers `answer`.
  int answer = 1;
  std::map<std::wstring, std::vector<std::wstring>> present;  // path -> ids
  int calls = 0;
  std::wstring storeFolder;
  std::vector<std::wstring> paths;  // of the last call

  std::vector<std::wstring> savePaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return savePaths_;
  }
  std::vector<std::wstring> commentPaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commentPaths_;
  }

 private:
  int SaveAsHtml(hsk::CCommandContext& context) {
    auto* argument = dynamic_cast<ed::CDocumentCommandArgument*>(context.GetArgument());
    if (argument == nullptr) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      savePaths_.push_back(argument->documentPath);
    }
    if (saveResult == 0) return 0;
    const std::filesystem::path saved = saveFolder / saveRelative;
    WriteFile(saved, saveContent);
    argument->outputText = saved.wstring();
    if (reportedPath) argument->documentPath = *reportedPath;
    return saveResult;
  }

  int CommentsInFile(hsk::CCommandContext& context) {
    auto* argument = dynamic_cast<ed::CGetCommentsCommandArgument*>(context.GetArgument());
    if (argument == nullptr) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commentPaths_.push_back(argument->documentPath);
    }
    if (commentsResult == 0) return 0;
    argument->annotations = annotations;
    argument->text = text;
    argument->flag = flag;
    return commentsResult;
  }

  int CommentsInFiles(hsk::CCommandContext& context) {
    auto* argument = dynamic_cast<ed::CAnnotationsCommandArgument*>(context.GetArgument());
    if (argument == nullptr) return 0;
    ++calls;
    storeFolder = argument->storeFolder;
    paths.clear();
    for (ed::FileAnnotations& file : argument->files) {
      paths.push_back(file.documentPath);
      for (const std::wstring& id : present[file.documentPath]) {
        rs::Annotation annotation;
        annotation.id = id;
        file.annotations.push_back(annotation);
      }
    }
    return answer;
  }

  std::vector<hsk::CCommandId> ids_;
  mutable std::mutex mutex_;
  std::vector<std::wstring> savePaths_;
  std::vector<std::wstring> commentPaths_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_SUPPORT_TEST_EDITOR_H_
