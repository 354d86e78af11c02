/*
 * Implements the text and list operations declared in cstring.h. Text calls work on one
 * std::wstring, accept null pointers, and clamp ranges or return -1 where they can, while GetAt
 * and SetAt throw on a bad index. The list owns its nodes in blocks: NewNode takes one from the
 * free list or the newest block, the insert calls link it in, and removal runs Unlink and then
 * FreeNode, which offers the node for reuse. Single nodes are not given back to the heap, so an
 * element stays at one address, which is its POSITION, for as long as it is in the list.
 */
#include "platform/framework/cstring.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

namespace {

// ASCII is mapped by arithmetic and so comes out the same in every locale (L'A' is 65, plus 32
// gives 97, L'a'). Other characters go through towlower and depend on the C locale in force.
wchar_t Lower(wchar_t ch) {
  if (ch < 0x80) return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch + 32) : ch;
  return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(ch)));
}

// Maps one character to one character, so MakeUpper keeps the length of the text; a letter whose
// capital form needs two characters cannot be expanded here.
wchar_t Upper(wchar_t ch) {
  if (ch < 0x80) return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - 32) : ch;
  return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(ch)));
}

bool IsSpace(wchar_t ch) { return std::iswspace(static_cast<std::wint_t>(ch)) != 0; }

// wstring::compare promises only the sign of its result. Compare reduces it to -1, 0 or 1, the
// values CompareNoCase returns as well.
int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

CString::CString(const wchar_t* text) {
  if (text != nullptr) text_.assign(text);
}

// Takes exactly length units, embedded nulls included, without looking for a terminator, so the
// caller must have that many readable. A null pointer or a length below 1 gives the empty text.
CString::CString(const wchar_t* text, int length) {
  if (text != nullptr && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(wchar_t ch, int repeat) {
  if (repeat > 0) text_.assign(static_cast<std::size_t>(repeat), ch);
}

CString& CString::operator=(const wchar_t* text) {
  if (text == nullptr) {
    text_.clear();
  } else {
    text_.assign(text);
  }
  return *this;
}

wchar_t CString::GetAt(int index) const {
  // Checked while still signed: -1 cast to size_t would be a huge offset, and operator[] checks no
  // range.
  if (index < 0 || index >= GetLength()) throw std::out_of_range("CString index");
  return text_[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, wchar_t ch) {
  if (index < 0 || index >= GetLength()) throw std::out_of_range("CString index");
  text_[static_cast<std::size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(const wchar_t* text) {
  if (text != nullptr) text_ += text;
  return *this;
}

CString& CString::operator+=(wchar_t ch) {
  text_ += ch;
  return *this;
}

int CString::Compare(const wchar_t* other) const {
  return Sign(text_.compare(other == nullptr ? L"" : other));
}

// Walks both texts in step up to the first pair that differs after lowering. If one runs out
// before that, the shorter sorts first: "AB" against "abc" gives -1. This text ends at its size,
// the other at its null character.
int CString::CompareNoCase(const wchar_t* other) const {
  if (other == nullptr) other = L"";
  const wchar_t* a = text_.c_str();
  const wchar_t* const a_end = a + text_.size();
  const wchar_t* b = other;
  for (; a != a_end && *b != L'\0'; ++a, ++b) {
    const wchar_t la = Lower(*a);
    const wchar_t lb = Lower(*b);
    if (la != lb) return la < lb ? -1 : 1;
  }
  if (a != a_end) return 1;
  return *b != L'\0' ? -1 : 0;
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0) start = 0;
  // A start past the end needs no check here: find then returns npos, which becomes -1.
  const std::size_t at = text_.find(ch, static_cast<std::size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* sub, int start) const {
  if (sub == nullptr) return -1;
  if (start < 0) start = 0;
  // A start equal to the length is let through, so an empty sub is found there: in "abc",
  // searching for "" from 3 returns 3, from 4 returns -1.
  if (start > GetLength()) return -1;
  const std::size_t at = text_.find(sub, static_cast<std::size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const {
  const std::size_t at = text_.rfind(ch);
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(text_.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  // The clamp above keeps this subtraction from wrapping below zero. Right(2) of "abcde" starts at
  // 5 - 2 = 3 and gives "de".
  return CString(text_.substr(text_.size() - static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// first is clamped before count because the limit of count depends on it: for "abcdef", Mid(4, 6)
// allows 6 - 4 = 2 and gives "ef". A first past the end gives the empty text, where substr alone
// would throw.
CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Replace(wchar_t old_ch, wchar_t new_ch) {
  int replaced = 0;
  for (wchar_t& ch : text_) {
    if (ch == old_ch) {
      ch = new_ch;
      ++replaced;
    }
  }
  return replaced;
}

// Builds the result in a separate string, so inserted text is not searched again: replacing "a"
// with "aa" in "aba" gives "aabaa" and returns 2. An empty old text would match without moving pos
// on, hence the early return.
int CString::Replace(const wchar_t* old_text, const wchar_t* new_text) {
  if (old_text == nullptr || *old_text == L'\0') return 0;
  const std::wstring from(old_text);
  const std::wstring to(new_text == nullptr ? L"" : new_text);
  std::wstring out;
  int replaced = 0;
  std::size_t pos = 0;
  for (std::size_t hit = text_.find(from); hit != std::wstring::npos; hit = text_.find(from, pos)) {
    out.append(text_, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++replaced;
  }
  // Without a match text_ is not touched, so pointers from GetString stay valid.
  if (replaced == 0) return 0;
  out.append(text_, pos, std::wstring::npos);
  text_.swap(out);
  return replaced;
}

CString& CString::MakeLower() {
  std::transform(text_.begin(), text_.end(), text_.begin(), Lower);
  return *this;
}

CString& CString::MakeUpper() {
  std::transform(text_.begin(), text_.end(), text_.begin(), Upper);
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft() {
  const auto first = std::find_if_not(text_.begin(), text_.end(), IsSpace);
  text_.erase(text_.begin(), first);
  return *this;
}

CString& CString::TrimRight() {
  const auto last = std::find_if_not(text_.rbegin(), text_.rend(), IsSpace);
  // base() is the position just behind the character the reverse iterator names, so the erase
  // starts after the last non-space. For white space only it equals begin() and everything goes.
  text_.erase(last.base(), text_.end());
  return *this;
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }

CString operator+(const CString& a, const wchar_t* b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const wchar_t* a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const CString& a, wchar_t b) {
  CString out(a);
  out += b;
  return out;
}

// ---------------------------------------------------------------------------
// CStringList

CStringList::CStringList(int block_size) : block_size_(std::max(block_size, 1)) {}

// Takes the blocks over whole: nodes do not move, and positions taken from other now belong to
// this list. other stays usable as an empty list; its free list and fill count must be reset, as
// they refer to nodes it no longer owns.
CStringList::CStringList(CStringList&& other) noexcept
    : block_size_(other.block_size_),
      count_(std::exchange(other.count_, 0)),
      head_(std::exchange(other.head_, nullptr)),
      tail_(std::exchange(other.tail_, nullptr)),
      free_(std::exchange(other.free_, nullptr)),
      blocks_(std::move(other.blocks_)),
      used_in_last_block_(std::exchange(other.used_in_last_block_, 0)) {
  other.blocks_.clear();
}

CStringList& CStringList::operator=(CStringList&& other) noexcept {
  if (this != &other) {
    block_size_ = other.block_size_;
    count_ = std::exchange(other.count_, 0);
    head_ = std::exchange(other.head_, nullptr);
    tail_ = std::exchange(other.tail_, nullptr);
    free_ = std::exchange(other.free_, nullptr);
    // Frees the blocks this list had, so positions taken from it earlier are dead.
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    used_in_last_block_ = std::exchange(other.used_in_last_block_, 0);
  }
  return *this;
}

// Returns a counted node whose own links are set; the caller must still point the neighbours, or
// head_ and tail_, at it. With a block size of 10, the 11th node opens a second block if none was
// removed before. The value is copied before any counter moves, so a copy that throws leaves the
// elements as they were.
CStringList::Node* CStringList::NewNode(const CString& value, Node* prev, Node* next) {
  Node* node = free_;
  if (node != nullptr) {
    node->value = value;  // may throw; the free list is still intact then
    free_ = node->next;
  } else {
    if (blocks_.empty() || used_in_last_block_ == block_size_) {
      blocks_.push_back(std::make_unique<Node[]>(static_cast<std::size_t>(block_size_)));
      used_in_last_block_ = 0;
    }
    node = &blocks_.back()[static_cast<std::size_t>(used_in_last_block_)];
    node->value = value;
    ++used_in_last_block_;
  }
  node->prev = prev;
  node->next = next;
  ++count_;
  return node;
}

// The node must be unlinked already, since both links are overwritten. It stays in its block and
// is the next one reused, so a position kept past the removal may later name another element.
void CStringList::FreeNode(Node* node) {
  node->value.Empty();
  node->prev = nullptr;
  node->next = free_;
  free_ = node;
  --count_;
}

// Joins the neighbours, or moves head_ or tail_ on a side that has none. The count is left to
// FreeNode.
void CStringList::Unlink(Node* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    tail_ = node->prev;
  }
}

POSITION CStringList::AddHead(const CString& value) {
  Node* node = NewNode(value, nullptr, head_);
  if (head_ != nullptr) {
    head_->prev = node;
  } else {
    tail_ = node;
  }
  head_ = node;
  return ToPosition(node);
}

POSITION CStringList::AddTail(const CString& value) {
  Node* node = NewNode(value, tail_, nullptr);
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  return ToPosition(node);
}

CString& CStringList::GetHead() {
  if (head_ == nullptr) throw std::out_of_range("CStringList is empty");
  return head_->value;
}

const CString& CStringList::GetHead() const {
  if (head_ == nullptr) throw std::out_of_range("CStringList is empty");
  return head_->value;
}

CString& CStringList::GetTail() {
  if (tail_ == nullptr) throw std::out_of_range("CStringList is empty");
  return tail_->value;
}

const CString& CStringList::GetTail() const {
  if (tail_ == nullptr) throw std::out_of_range("CStringList is empty");
  return tail_->value;
}

CString CStringList::RemoveHead() {
  if (head_ == nullptr) throw std::out_of_range("CStringList is empty");
  Node* node = head_;
  // Moved out first, because FreeNode empties the node's text.
  CString value = std::move(node->value);
  Unlink(node);
  FreeNode(node);
  return value;
}

CString CStringList::RemoveTail() {
  if (tail_ == nullptr) throw std::out_of_range("CStringList is empty");
  Node* node = tail_;
  CString value = std::move(node->value);
  Unlink(node);
  FreeNode(node);
  return value;
}

void CStringList::RemoveAll() {
  blocks_.clear();
  // The free nodes went with the blocks too, so free_ must be reset along with the ends.
  head_ = tail_ = free_ = nullptr;
  count_ = 0;
  used_in_last_block_ = 0;
}

CString& CStringList::GetNext(POSITION& pos) {
  Node* node = ToNode(pos);
  // pos moves on before the element is returned, so a caller may remove that element through a
  // saved copy of the old position and carry on.
  pos = ToPosition(node->next);
  return node->value;
}

const CString& CStringList::GetNext(POSITION& pos) const {
  const Node* node = ToNode(pos);
  pos = ToPosition(node->next);
  return node->value;
}

CString& CStringList::GetPrev(POSITION& pos) {
  Node* node = ToNode(pos);
  pos = ToPosition(node->prev);
  return node->value;
}

const CString& CStringList::GetPrev(POSITION& pos) const {
  const Node* node = ToNode(pos);
  pos = ToPosition(node->prev);
  return node->value;
}

CString& CStringList::GetAt(POSITION pos) { return ToNode(pos)->value; }

const CString& CStringList::GetAt(POSITION pos) const { return ToNode(pos)->value; }

void CStringList::SetAt(POSITION pos, const CString& value) { ToNode(pos)->value = value; }

void CStringList::RemoveAt(POSITION pos) {
  Node* node = ToNode(pos);
  Unlink(node);
  FreeNode(node);
}

POSITION CStringList::InsertBefore(POSITION pos, const CString& value) {
  Node* at = ToNode(pos);
  // Null falls back to the near end: the head here, the tail in InsertAfter.
  if (at == nullptr) return AddHead(value);
  Node* node = NewNode(value, at->prev, at);
  if (at->prev != nullptr) {
    at->prev->next = node;
  } else {
    head_ = node;
  }
  at->prev = node;
  return ToPosition(node);
}

POSITION CStringList::InsertAfter(POSITION pos, const CString& value) {
  Node* at = ToNode(pos);
  if (at == nullptr) return AddTail(value);
  Node* node = NewNode(value, at, at->next);
  if (at->next != nullptr) {
    at->next->prev = node;
  } else {
    tail_ = node;
  }
  at->next = node;
  return ToPosition(node);
}

// start_after itself is not examined, so passing each hit back in visits the matches one after
// another.
POSITION CStringList::Find(const wchar_t* value, POSITION start_after) const {
  const Node* node = start_after == nullptr ? head_ : ToNode(start_after)->next;
  for (; node != nullptr; node = node->next) {
    if (node->value == value) return ToPosition(const_cast<Node*>(node));
  }
  return nullptr;
}

// Steps from the head, so the cost grows with index; GetNext is cheaper for going through the
// whole list.
POSITION CStringList::FindIndex(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  Node* node = head_;
  while (index-- > 0) node = node->next;
  return ToPosition(node);
}
