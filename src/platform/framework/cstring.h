// CString and CStringList: the host framework's wide text and list of texts,
// as far as the component's call sites use them. CString is a value type over
// std::wstring; CStringList is a doubly linked list addressed by POSITION
// handles that stay valid until their element is removed.
#ifndef VZ_PLATFORM_FRAMEWORK_CSTRING_H_
#define VZ_PLATFORM_FRAMEWORK_CSTRING_H_

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CString {
 public:
  CString() = default;
  // A null pointer gives the empty text.
  CString(const wchar_t* text);  // NOLINT(runtime/explicit): MFC converts implicitly
  CString(const wchar_t* text, int length);
  CString(const std::wstring& text) : text_(text) {}                 // NOLINT(runtime/explicit)
  CString(std::wstring&& text) noexcept : text_(std::move(text)) {}  // NOLINT(runtime/explicit)
  CString(wchar_t ch, int repeat);

  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const wchar_t* text);
  ~CString() = default;

  // The text, terminated by a null character; valid until the next change.
  const wchar_t* GetString() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }  // NOLINT(runtime/explicit)
  const std::wstring& str() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  // Index must be in [0, GetLength()); throws std::out_of_range otherwise.
  wchar_t GetAt(int index) const;
  void SetAt(int index, wchar_t ch);

  CString& operator+=(const CString& other);
  CString& operator+=(const wchar_t* text);
  CString& operator+=(wchar_t ch);

  // Ordinal comparison of code units: negative, zero or positive.
  int Compare(const wchar_t* other) const;
  // As Compare, after lowering both sides (see MakeLower).
  int CompareNoCase(const wchar_t* other) const;

  // Index of the first match at or after start, or -1.
  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;
  // Index of the last occurrence of ch, or -1.
  int ReverseFind(wchar_t ch) const;

  // Substrings; counts beyond the text are clamped.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // Replace every occurrence; return how many were replaced. An empty or null
  // old text replaces nothing.
  int Replace(wchar_t old_ch, wchar_t new_ch);
  int Replace(const wchar_t* old_text, const wchar_t* new_text);

  // Case mapping by the C library's wide character tables (ASCII at least).
  CString& MakeLower();
  CString& MakeUpper();

  // Remove leading and/or trailing white space.
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();

 private:
  std::wstring text_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const wchar_t* b);
CString operator+(const wchar_t* a, const CString& b);
CString operator+(const CString& a, wchar_t b);

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
inline bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
inline bool operator!=(const wchar_t* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
inline bool operator>(const CString& a, const CString& b) { return b < a; }
inline bool operator<=(const CString& a, const CString& b) { return !(b < a); }
inline bool operator>=(const CString& a, const CString& b) { return !(a < b); }

// Opaque handle to one element of a CStringList; null means "none".
struct VzListPosition;
using POSITION = VzListPosition*;

class CStringList {
 private:
  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    CString value;
  };

  template <typename Value, typename NodePtr>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CString;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iterator() = default;
    explicit Iterator(NodePtr node) : node_(node) {}
    reference operator*() const { return node_->value; }
    pointer operator->() const { return &node_->value; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      node_ = node_->next;
      return old;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }
    bool operator!=(const Iterator& other) const { return node_ != other.node_; }

   private:
    NodePtr node_ = nullptr;
  };

 public:
  using iterator = Iterator<CString, Node*>;
  using const_iterator = Iterator<const CString, const Node*>;

  // Nodes are allocated block_size at a time (values below 1 count as 1).
  explicit CStringList(int block_size = 10);
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  CStringList(CStringList&& other) noexcept;
  CStringList& operator=(CStringList&& other) noexcept;
  ~CStringList() = default;

  int GetCount() const { return count_; }
  int GetSize() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  POSITION AddHead(const CString& value);
  POSITION AddTail(const CString& value);

  // Head and tail of a non-empty list; throw std::out_of_range when empty.
  CString& GetHead();
  const CString& GetHead() const;
  CString& GetTail();
  const CString& GetTail() const;
  CString RemoveHead();
  CString RemoveTail();
  void RemoveAll();

  POSITION GetHeadPosition() const { return ToPosition(head_); }
  POSITION GetTailPosition() const { return ToPosition(tail_); }
  // Return the element at pos and move pos to the next (previous) element,
  // null after the last (first). pos must be a valid, non-null position.
  CString& GetNext(POSITION& pos);
  const CString& GetNext(POSITION& pos) const;
  CString& GetPrev(POSITION& pos);
  const CString& GetPrev(POSITION& pos) const;
  CString& GetAt(POSITION pos);
  const CString& GetAt(POSITION pos) const;
  void SetAt(POSITION pos, const CString& value);
  void RemoveAt(POSITION pos);
  POSITION InsertBefore(POSITION pos, const CString& value);
  POSITION InsertAfter(POSITION pos, const CString& value);

  // Position of the first element equal to value after start_after (from the
  // head when null), or null.
  POSITION Find(const wchar_t* value, POSITION start_after = nullptr) const;
  // Position of the element at a zero-based index, or null when out of range.
  POSITION FindIndex(int index) const;

  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }

 private:
  static POSITION ToPosition(Node* node) { return reinterpret_cast<POSITION>(node); }
  static Node* ToNode(POSITION pos) { return reinterpret_cast<Node*>(pos); }

  Node* NewNode(const CString& value, Node* prev, Node* next);
  void FreeNode(Node* node);
  void Unlink(Node* node);

  int block_size_;
  int count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* free_ = nullptr;  // removed nodes, chained through next, reused first
  std::vector<std::unique_ptr<Node[]>> blocks_;
  int used_in_last_block_ = 0;
};

#endif  // VZ_PLATFORM_FRAMEWORK_CSTRING_H_
